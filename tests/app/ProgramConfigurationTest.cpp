// The program's check of its configuration at the start: each member that the program's layers
// read, given a value of another kind or one out of the range its reader takes, is named in one
// line with what it must be (the program prints that line and ends with status 1; see
// tests/e2e/ProgramFilesTest.cpp); the line never holds the value.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Orvella_IOS/App/ProgramConfiguration.h"
#include "support/FileSystemFaults.h"
#include "support/TestEnvironment.h"

namespace orvella::testing {
namespace {

// Adds only the path of the configuration file that each case writes.
class ProgramConfigurationTest : public FreshTest {
protected:
    // Every expected line begins with this full path and a colon, so it must match the path the
    // program reads.
    std::string file() const { return env.dataDirectory() + "/config.json"; }
};

// Any row that passes without a message fails the test.
TEST_F(ProgramConfigurationTest, EverySettingOfAnotherKindOrOutOfRangeIsNamedWithWhatItMustBe) {
    // Shared by the three device flags. display.enabled, display.prompt and display.camera instead
    // expect the narrower "a flag (true or false)", so the two groups of readers take different
    // forms.
    const std::string flagText = R"(a flag (true or false, 0 or 1, or a text "true", "false", "yes", "no", "1" or "0"))";
    // One row per wrong value; a path holds at most one dot, splitting a section from a member.
    struct Setting {
        const char* path;
        const char* value;  // JSON
        const char* is;     // what the line says it is
        std::string must;   // what the line says it must be
    };
    // The same path may come back with several values, each with its own "is". For
    // device.screen_width, "wide" is a text that is no number, while "2048" is a number as text
    // but above 1024, so it is out of range. Likewise 14.8 is "a number" where 12 is "a whole
    // number".
    const Setting settings[] = {
        {"sdk", R"("sdk-section")", "a text", "an object"},
        {"sdk.client_id", "1", "a whole number", "a text"},
        {"sdk.client_secret", "[]", "a list", "a text"},
        {"app", "1", "a whole number", "an object"},
        {"app.bundle_identifier", "true", "a flag", "a text"},
        {"net", "[]", "a list", "an object"},
        {"net.ca_file", "{}", "an object", "a text"},
        {"net.max_reply_bytes", R"("2000000")", "a text", "a whole number from 1048576 to 1073741824"},
        // A few hundred bytes started the program, which then refused its own replies.
        {"net.max_reply_bytes", "500", "out of range", "a whole number from 1048576 to 1073741824"},
        {"net.max_reply_bytes", "2000000000", "out of range", "a whole number from 1048576 to 1073741824"},
        {"net.max_reply_bytes", "null", "null", "a whole number from 1048576 to 1073741824"},
        {"security", "2", "a whole number", "an object"},
        {"security.trust_anchors", "5", "a whole number", "a text or a list of texts"},
        {"security.trust_anchors", R"(["a.pem", 5])", "a list holding a whole number", "a text or a list of texts"},
        {"device", R"("iPhone")", "a text", "an object"},
        {"device.machine", "12", "a whole number", "a text"},
        {"device.system_version", "14.8", "a number", "a text"},
        {"device.biometry", R"("iris")", "another text", R"(one of the texts "none", "touch", "face")"},
        {"device.biometry", "1", "a whole number", R"(one of the texts "none", "touch", "face")"},
        {"device.screen_width", R"("wide")", "a text that is no number", "a number from 375 to 1024 (or a text that is one)"},
        // Screens laid out for 375 × 812 run off a smaller one.
        {"device.screen_width", "320", "out of range", "a number from 375 to 1024 (or a text that is one)"},
        {"device.screen_width", "1", "out of range", "a number from 375 to 1024 (or a text that is one)"},
        {"device.screen_width", R"("2048")", "out of range", "a number from 375 to 1024 (or a text that is one)"},
        {"device.screen_height", "568", "out of range", "a number from 812 to 1366 (or a text that is one)"},
        {"device.screen_height", R"("10000")", "out of range", "a number from 812 to 1366 (or a text that is one)"},
        {"device.screen_height", "true", "a flag", "a number from 812 to 1366 (or a text that is one)"},
        {"device.scale", "5", "out of range", "a number from 1 to 4 (or a text that is one)"},
        {"device.scale", "[3]", "a list", "a number from 1 to 4 (or a text that is one)"},
        {"device.native_scale", "0.5", "out of range", "a number from 1 to 4 (or a text that is one)"},
        {"device.native_scale", "{}", "an object", "a number from 1 to 4 (or a text that is one)"},
        {"device.biometry_enrolled", R"("maybe")", "a text that is no flag", flagText},
        {"device.passcode_set", "2", "a whole number other than 0 or 1", flagText},
        {"device.secure_element", "[]", "a list", flagText},
        {"notify", "true", "a flag", "an object"},
        {"notify.push_url", "443", "a whole number", "a text"},
        {"notify.ca_file", "false", "a flag", "a text"},
        {"notify.poll_wait_seconds", R"("25")", "a text", "a number from 1 to 30"},
        {"notify.poll_wait_seconds", "31", "out of range", "a number from 1 to 30"},
        {"notify.retry_seconds", R"("one")", "a text", "a number from 0.01 to 600"},
        {"notify.retry_seconds", "0", "out of range", "a number from 0.01 to 600"},
        {"notify.max_delivered_notifications", R"("many")", "a text", "a whole number from 1 to 10000"},
        {"notify.max_delivered_notifications", "0", "out of range", "a whole number from 1 to 10000"},
        {"display", "8701", "a whole number", "an object"},
        {"display.enabled", R"("off")", "a text", "a flag (true or false)"},
        {"display.enabled", "null", "null", "a flag (true or false)"},
        {"display.port", "99999", "out of range", "a whole number from 0 to 65535"},
        {"display.port", R"("8701")", "a text", "a whole number from 0 to 65535"},
        {"display.refresh_interval", "0", "out of range", "a number from 0.01 to 10"},
        {"display.refresh_interval", R"("fast")", "a text", "a number from 0.01 to 10"},
        {"display.input_wait", "61", "out of range", "a number from 0 to 60"},
        {"display.input_wait", "[2]", "a list", "a number from 0 to 60"},
        {"display.header_deadline", "0.01", "out of range", "a number from 0.05 to 60"},
        {"display.header_deadline", "true", "a flag", "a number from 0.05 to 60"},
        {"display.idle_timeout", "4000", "out of range", "a number from 0.05 to 3600"},
        {"display.idle_timeout", R"("30")", "a text", "a number from 0.05 to 3600"},
        {"display.answer_delay", R"("zero")", "a text", "a number from 0 to 10"},
        {"display.answer_delay", "11", "out of range", "a number from 0 to 10"},
        {"display.prompt", "1", "a whole number", "a flag (true or false)"},
        {"display.camera", R"("yes")", "a text", "a flag (true or false)"},
        {"account", "[]", "a list", "an object"},
        {"account.host", "8444", "a whole number", "a text"},
        {"account.base_url", "[]", "a list", "a text"},
        {"account.remote_auth_host", "{}", "an object", "a text"},
        {"account.client_id", "7", "a whole number", "a text"},
        {"account.client_secret", "true", "a flag", "a text"},
        {"account.hotline", "19000000", "a whole number", "a text"},
        {"account.pins", R"("sha256/x")", "a text", "a list of texts"},
        {"account.pins", R"(["a", 1])", "a list holding a whole number", "a list of texts"},
        {"account.pins", "null", "null", "a list of texts"},
    };
    for (const Setting& s : settings) {
        const std::string path = s.path;
        SCOPED_TRACE(path + " = " + s.value);
        // The path is split at its first dot to nest the value. So sdk with "sdk-section" becomes
        // {"sdk": "sdk-section"}, and net.ca_file with {} becomes {"net": {"ca_file": {}}},
        // leaving each file with the one bad value and nothing else.
        const auto dot = path.find('.');
        const std::string text = dot == std::string::npos
                                     ? "{\"" + path + "\": " + s.value + "}"
                                     : "{\"" + path.substr(0, dot) + "\": {\"" + path.substr(dot + 1) + "\": " + s.value + "}}";
        writeFileBytes(file(), text);
        // The restart comes after the write so that problem() runs against this file, not against
        // what the previous row left.
        env.restart();
        const auto line = ProgramConfiguration::problem();
        // ADD_FAILURE with continue keeps the remaining rows running and never dereferences an
        // empty optional.
        if (!line) {
            ADD_FAILURE() << "passed over without a word";
            continue;
        }
        EXPECT_EQ(*line, file() + ": " + path + " is " + s.is + ", not " + s.must);
        // The message must stay a single line, with no break anywhere in it.
        EXPECT_EQ(line->find('\n'), std::string::npos);
        const std::string value = s.value;
        // Only text values are searched for, with their quotes stripped, because a number such as
        // 1 could appear legitimately in a range like "from 1 to 4". The search starts after the
        // file path, so letters in the path itself do not count.
        if (value.front() == '"') {
            EXPECT_EQ(line->find(value.substr(1, value.size() - 2), file().size()), std::string::npos) << "never the value";
        }
    }

    // Values the readers take, the ends of each range among them, pass.
    writeFileBytes(file(), R"({"net": {"max_reply_bytes": 1073741824}, "security": {"trust_anchors": ["a.pem"]},
        "device": {"biometry": "none", "screen_width": "375", "screen_height": 1366, "scale": 1, "native_scale": "4",
                   "biometry_enrolled": "no", "passcode_set": 0, "secure_element": true},
        "notify": {"poll_wait_seconds": 30, "retry_seconds": 0.01, "max_delivered_notifications": 1},
        "display": {"enabled": false, "port": 0, "refresh_interval": 10, "input_wait": 0, "header_deadline": 0.05,
                    "idle_timeout": 3600, "answer_delay": 0, "prompt": false, "camera": true},
        "account": {"pins": []}})");
    // The first file sets members at one end of their ranges, some as texts that are numbers.
    // Examples: max_reply_bytes at its top 1073741824, screen_width at "375", screen_height at
    // 1366, retry_seconds at 0.01, and port and input_wait at 0.
    env.restart();
    EXPECT_EQ(ProgramConfiguration::problem(), std::nullopt);
    // The second file takes the other ends not reached above: 1048576, 1024, and "812" as a text.
    writeFileBytes(file(), R"({"net": {"max_reply_bytes": 1048576}, "device": {"screen_width": 1024, "screen_height": "812"}})");
    env.restart();
    // Both files passing shows that each end lies inside its range, not just a value near it.
    EXPECT_EQ(ProgramConfiguration::problem(), std::nullopt);
}

// The file is shared by the app, the services and the run command: a member that none of them
// reads is named (a misspelt one was passed over by all of them without a word), while one that
// only another program reads, out of the app's sight, passes; the app does not check its range.
TEST_F(ProgramConfigurationTest, AMemberThatNoProgramReadsIsNamedAndAnotherProgramsMembersPass) {
    // Each row is one whole file; an empty says means the file must pass.
    struct Case {
        const char* text;
        std::optional<std::string> says;  // what follows "<file>: "
    };
    // A misspelt member is named alone, beside correct ones in the same section, as with
    // notify.pollwait next to push_url. Members inside a list are named with their index, as in
    // remote_auth.users[0].emial. The last row passes even though max_connections is far beyond
    // anything the app takes, because that member is another program's.
    const Case cases[] = {
        {R"({"display": {"answerdelay": 0.5}})", "display.answerdelay is not read by any program"},
        {R"({"notify": {"push_url": "https://127.0.0.1:8443/push", "pollwait": 25}})", "notify.pollwait is not read by any program"},
        {R"({"sdk": {"client_secret": "s", "secret": "s"}})", "sdk.secret is not read by any program"},
        {R"({"devices": {}})", "devices is not read by any program"},
        {R"({"remote_auth": {"users": [{"user_id": "u", "emial": "u@example.com"}]}})",
         "remote_auth.users[0].emial is not read by any program"},
        {R"({"app": {"server_url": "https://127.0.0.1:8443/klnx/service/plq", "client_id": "h", "client_secret": "s"},
             "remote_auth": {"port": 8443, "max_connections": 1000000000000, "users": [{"user_id": "u", "auth_type": "QR_CODE"}]},
             "account": {"port": 8444, "admin_secret": "a", "users": [{"user_name": "u", "auth_changed": 7}]}})",
         std::nullopt},
    };
    // Each row rewrites the file and restarts before checking, as in the test above.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFileBytes(file(), c.text);
        env.restart();
        // When a message is expected, the whole line is the file path, a colon and a space, then
        // the row's text.
        EXPECT_EQ(ProgramConfiguration::problem(), c.says ? std::optional(file() + ": " + *c.says) : std::nullopt);
    }
}

}  // namespace
}  // namespace orvella::testing
