// The configuration file: one that cannot be used is named, by a position only, and left as it
// is; a member of another kind than its reader takes is named by its path.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Settings.h"
#include "support/FileSystemFaults.h"
#include "support/TestEnvironment.h"

namespace {

using platform::foundation::SettingKind;
using platform::foundation::SettingMember;
using platform::foundation::Settings;
using platform::foundation::Value;

const std::string kSecret = "s3cret-of-the-host";
const std::string kSound = R"({"sdk": {"client_id": "Xkikyd-Lmiupw", "client_secret": ")" + kSecret +
                           R"("}, "display": {"port": 8701}})";

std::string randomBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

std::string nestedArrays(int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); }

class SettingsTest : public orvella::testing::FreshTest {
protected:
    std::string file() const { return env.dataDirectory() + "/config.json"; }
};

TEST_F(SettingsTest, AFileThatCannotBeUsedIsNamedByAPositionAndLeftAsItIs) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string says;  // what follows "<file>: "
    };
    const Case cases[] = {
        // Positions count from 1; a text cut short is found wanting just past its end.
        {"cut in half", kSound.substr(0, kSound.size() / 2),
         "is not JSON (parse error at byte " + std::to_string(kSound.size() / 2 + 1) + ")"},
        {"random bytes", randomBytes(64), "is not JSON (parse error at byte 1)"},
        {"empty", "", "is empty"},
        {"blanks only", " \n\t\n", "holds only blanks"},
        {"a list", R"([{"sdk": {}}])", "is a list, not a JSON object"},
        {"a text", R"("config")", "is a text, not a JSON object"},
        {"trailing text", kSound + " and more", "is not JSON (parse error at byte " + std::to_string(kSound.size() + 2) + ")"},
        {"a text that is not UTF-8", R"({"sdk": {"client_secret": "a)" + std::string("\xff\xfe") + R"("}})",
         "is not JSON (parse error at byte 29)"},
        {"nested too deep", R"({"a": )" + nestedArrays(300) + "}", "nests deeper than 256 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvella::testing::writeFileBytes(file(), c.bytes);
        env.restart();
        auto& settings = Settings::shared();
        EXPECT_EQ(settings.problem(), file() + ": " + c.says);
        EXPECT_EQ(settings.all(), Value(platform::foundation::Dictionary{})) << "nothing of it is used";
        if (auto problem = settings.problem()) {
            EXPECT_EQ(problem->find(kSecret), std::string::npos);
        }
        EXPECT_EQ(orvella::testing::snapshotFiles(env.dataDirectory(), {"config.json"})["config.json"].bytes, c.bytes)
            << "the file is left as it is";
    }

    // A file that cannot be read, and one that $ORVELLA_CONFIG names but that is not there.
    std::filesystem::remove(file());
    std::filesystem::create_directory(file());
    env.restart();
    EXPECT_EQ(Settings::shared().problem(), file() + ": cannot be read: Is a directory");
    const std::string named = env.dataDirectory() + "/elsewhere.json";
    ::setenv("ORVELLA_CONFIG", named.c_str(), 1);
    env.restart();
    const auto missing = Settings::shared().problem();
    ::unsetenv("ORVELLA_CONFIG");
    EXPECT_EQ(missing, named + ": cannot be read: No such file or directory");
}

// No config.json in the data directory means no settings, and is no fault; a sound one is read.
TEST_F(SettingsTest, NoFileAtTheDefaultPlaceIsNoFault) {
    env.restart();
    EXPECT_EQ(Settings::shared().problem(), std::nullopt);
    orvella::testing::writeFileBytes(file(), kSound);
    env.restart();
    EXPECT_EQ(Settings::shared().problem(), std::nullopt);
    EXPECT_EQ(Settings::shared().getString("sdk.client_secret"), kSecret);
}

// A file loaded later that cannot be used leaves the settings as they were and says why.
TEST_F(SettingsTest, LoadingAFileThatCannotBeUsedKeepsTheSettings) {
    orvella::testing::writeFileBytes(file(), kSound);
    ASSERT_TRUE(Settings::shared().loadFile(file()));
    const std::string other = env.dataDirectory() + "/other.json";
    orvella::testing::writeFileBytes(other, "{\"sdk\": ");
    std::string problem;
    EXPECT_FALSE(Settings::shared().loadFile(other, &problem));
    EXPECT_EQ(problem, other + ": is not JSON (parse error at byte 9)");
    EXPECT_EQ(Settings::shared().getString("sdk.client_secret"), kSecret);
}

TEST_F(SettingsTest, AMemberOfAnotherKindIsNamedByItsPathNeverItsValue) {
    const SettingMember members[] = {
        {"display", SettingKind::Section},        {"display.port", SettingKind::WholeNumber},
        {"display.enabled", SettingKind::Flag},   {"display.idle_timeout", SettingKind::Number},
        {"sdk.client_secret", SettingKind::Text}, {"account.pins", SettingKind::List},
        {"security.trust_anchors", SettingKind::TextOrTexts}, {"device.scale", SettingKind::NumberText},
    };
    struct Case {
        const char* text;
        std::optional<std::string> says;  // what follows "<file>: "
    };
    const Case cases[] = {
        // Every member of its kind, or not given.
        {R"({"display": {"port": 8701, "enabled": false, "idle_timeout": 2.5}, "sdk": {"client_secret": "x"},
            "account": {"pins": []}, "security": {"trust_anchors": "a.pem"}, "device": {"scale": "3"}})",
         std::nullopt},
        {R"({"display": {}, "security": {"trust_anchors": ["a.pem"]}, "device": {"scale": 2.5}})", std::nullopt},
        {"{}", std::nullopt},
        // Null is no value of any kind: a member left unset is left out.
        {R"({"display": {"port": null}})", "display.port is null, not a whole number"},
        {R"({"display": null})", "display is null, not an object"},
        {R"({"security": {"trust_anchors": null}})", "security.trust_anchors is null, not a text or a list of texts"},
        {R"({"display": {"port": "8702"}})", "display.port is a text, not a whole number"},
        {R"({"display": {"port": 8702.5}})", "display.port is a number, not a whole number"},
        {R"({"display": 8702})", "display is a whole number, not an object"},
        {R"({"display": {"enabled": "no"}})", "display.enabled is a text, not a flag (true or false)"},
        {R"({"display": {"idle_timeout": "30"}})", "display.idle_timeout is a text, not a number"},
        {R"({"sdk": {"client_secret": 8703}})", "sdk.client_secret is a whole number, not a text"},
        {R"({"account": {"pins": "8704"}})", "account.pins is a text, not a list"},
        {R"({"security": {"trust_anchors": {"a": 1}}})", "security.trust_anchors is an object, not a text or a list of texts"},
        {R"({"device": {"scale": [3]}})", "device.scale is a list, not a number (or a text that is one)"},
        // The first wrong one, in the order of the members.
        {R"({"sdk": {"client_secret": 1}, "display": {"enabled": 0}})", "display.enabled is a whole number, not a flag (true or false)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        orvella::testing::writeFileBytes(file(), c.text);
        env.restart();
        auto& settings = Settings::shared();
        ASSERT_EQ(settings.problem(), std::nullopt);
        const auto wrong = settings.wrongMember(members);
        EXPECT_EQ(wrong, c.says ? std::optional(file() + ": " + *c.says) : std::nullopt);
        if (wrong) {
            EXPECT_EQ(wrong->find("870", file().size()), std::string::npos) << "never the value";
        }
    }
}

// A member of its kind but out of the range its reader takes is named with that range, never
// with its value; the ends of a range are in it.
TEST_F(SettingsTest, AMemberOutOfItsRangeIsNamedWithTheRange) {
    const SettingMember members[] = {
        {.path = "display.port", .kind = SettingKind::WholeNumber, .min = 0, .max = 65535},
        {.path = "display.answer_delay", .kind = SettingKind::Number, .min = 0, .max = 10},
        {.path = "net.max_reply_bytes", .kind = SettingKind::WholeNumber, .min = 1},
        {.path = "device.biometry", .kind = SettingKind::Text, .oneOf = "none|touch|face"},
        {.path = "device.scale", .kind = SettingKind::NumberText, .min = 1, .max = 4},
        {.path = "device.secure_element", .kind = SettingKind::FlagText},
        {.path = "account.pins", .kind = SettingKind::Texts},
    };
    struct Case {
        const char* text;
        std::optional<std::string> says;  // what follows "<file>: "
        const char* value = "";           // what must not be said
    };
    const std::string flag = R"(a flag (true or false, 0 or 1, or a text "true", "false", "yes", "no", "1" or "0"))";
    const Case cases[] = {
        {R"({"display": {"port": 0, "answer_delay": 10}, "net": {"max_reply_bytes": 1},
            "device": {"biometry": "touch", "scale": " 2.5 ", "secure_element": "Yes"}, "account": {"pins": ["a", "b"]}})",
         std::nullopt},
        {R"({"display": {"port": 65535, "answer_delay": 0}, "device": {"scale": 4, "secure_element": 0}})", std::nullopt},
        {R"({"display": {"port": 99999}})", "display.port is out of range, not a whole number from 0 to 65535", "99999"},
        {R"({"display": {"port": -1}})", "display.port is out of range, not a whole number from 0 to 65535"},
        {R"({"display": {"answer_delay": 10.5}})", "display.answer_delay is out of range, not a number from 0 to 10", "10.5"},
        {R"({"display": {"answer_delay": "zero"}})", "display.answer_delay is a text, not a number from 0 to 10", "zero"},
        {R"({"net": {"max_reply_bytes": 0}})", "net.max_reply_bytes is out of range, not a whole number of 1 or more"},
        {R"({"device": {"biometry": "iris"}})",
         R"(device.biometry is another text, not one of the texts "none", "touch", "face")", "iris"},
        {R"({"device": {"scale": "3x"}})",
         "device.scale is a text that is no number, not a number from 1 to 4 (or a text that is one)", "3x"},
        {R"({"device": {"scale": "8.5"}})", "device.scale is out of range, not a number from 1 to 4 (or a text that is one)",
         "8.5"},
        {R"({"device": {"secure_element": "maybe"}})", "device.secure_element is a text that is no flag, not " + flag, "maybe"},
        {R"({"device": {"secure_element": 2}})", "device.secure_element is a whole number other than 0 or 1, not " + flag},
        {R"({"account": {"pins": ["a", 7]}})", "account.pins is a list holding a whole number, not a list of texts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        orvella::testing::writeFileBytes(file(), c.text);
        env.restart();
        const auto wrong = Settings::shared().wrongMember(members);
        EXPECT_EQ(wrong, c.says ? std::optional(file() + ": " + *c.says) : std::nullopt);
        if (wrong && *c.value) {
            EXPECT_EQ(wrong->find(c.value, file().size()), std::string::npos) << "never the value";
        }
    }
    EXPECT_TRUE(members[0].takes(Value(8700)));
    EXPECT_FALSE(members[0].takes(Value(70000)));
    EXPECT_FALSE(members[0].takes(Value()));
}

// A member whose reader gives null a meaning of its own takes it; the others do not.
TEST_F(SettingsTest, NullIsTakenOnlyByAMemberThatTakesIt) {
    const SettingMember version{.path = "remote_auth.version", .kind = SettingKind::Text, .takesNull = true};
    const SettingMember port{"remote_auth.port", SettingKind::WholeNumber, 0, 65535};
    EXPECT_TRUE(version.takes(Value::null()));
    EXPECT_TRUE(version.takes(Value("6.5")));
    EXPECT_FALSE(version.takes(Value(6.5)));
    EXPECT_FALSE(port.takes(Value::null()));
    orvella::testing::writeFileBytes(file(), R"({"remote_auth": {"version": null, "port": null}})");
    env.restart();
    const SettingMember members[] = {version, port};
    EXPECT_EQ(Settings::shared().wrongMember(members),
              file() + ": remote_auth.port is null, not a whole number from 0 to 65535");
}

// "[]" in a member's path stands for every entry of a list: the first entry that is wrong is
// named by its place in the list. Members may be given under a section, and are then named with
// it.
TEST_F(SettingsTest, EntriesOfAListAndMembersOfASectionAreNamedByTheirPlace) {
    const SettingMember members[] = {
        {"users", SettingKind::List},
        {"users[]", SettingKind::Section},
        {"users[].user_id", SettingKind::Text},
        {"users[].auth_changed", SettingKind::WholeNumber, 0, 1},
        {"max_connections", SettingKind::WholeNumber, 1, 4096},
    };
    struct Case {
        const char* section;  // the member "account"'s value
        std::optional<std::string> says;
    };
    const Case cases[] = {
        {R"({"users": [{"user_id": "a", "auth_changed": 0}, {"user_id": "b"}], "max_connections": 4096})", std::nullopt},
        {R"({"users": []})", std::nullopt},
        {R"({"users": [{"user_id": "a"}, {"user_id": 8705}]})", "account.users[1].user_id is a whole number, not a text"},
        {R"({"users": [{"user_id": "a"}, {"user_id": "b", "auth_changed": 2}]})",
         "account.users[1].auth_changed is out of range, not a whole number from 0 to 1"},
        {R"({"users": [{"user_id": "a"}, "b"]})", "account.users[1] is a text, not an object"},
        {R"({"users": [null]})", "account.users[0] is null, not an object"},
        {R"({"users": {"user_id": "a"}})", "account.users is an object, not a list"},
        {R"({"max_connections": 1000000000000})", "account.max_connections is out of range, not a whole number from 1 to 4096"},
        {R"({"max_connections": 0})", "account.max_connections is out of range, not a whole number from 1 to 4096"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        orvella::testing::writeFileBytes(file(), std::string(R"({"account": )") + c.section + R"(, "users": 5})");
        env.restart();
        const auto wrong = Settings::shared().wrongMember(members, "account");
        EXPECT_EQ(wrong, c.says ? std::optional(file() + ": " + *c.says) : std::nullopt);
        if (wrong) {
            EXPECT_EQ(wrong->find("870", file().size()), std::string::npos) << "never the value";
        }
    }
    // A section that is not there, or not an object, holds none of them (its own entry says so).
    orvella::testing::writeFileBytes(file(), R"({"account": [1]})");
    env.restart();
    EXPECT_EQ(Settings::shared().wrongMember(members, "account"), std::nullopt);
    EXPECT_EQ(Settings::shared().wrongMember(members, "remote_auth"), std::nullopt);
}

// A member that none of the known paths names is named itself, wherever it is: at the top, in a
// section, in an entry of a list whose entries have known members. Members of a known member
// that is not a section or such a list are not looked into (its kind check names a value of
// another kind). Names that are not plain words are quoted, so that no name breaks the line.
TEST_F(SettingsTest, AMemberThatNoProgramReadsIsNamed) {
    const std::string_view known[] = {"display", "display.port", "display.answer_delay", "account", "account.pins",
                                      "account.users", "account.users[]", "account.users[].user_name", "notify",
                                      "notify.ca_file"};
    struct Case {
        const char* text;
        std::optional<std::string> says;  // what follows "<file>: "
    };
    const Case cases[] = {
        {R"({"display": {"port": 8706, "answer_delay": 0.5}, "account": {"pins": ["a"], "users": [{"user_name": "u"}]}})",
         std::nullopt},
        {"{}", std::nullopt},
        {R"({"account": {"users": [{"user_name": "u"}, 3, null, []]}, "notify": {"ca_file": {"x": 1}}})", std::nullopt},
        {R"({"display": {"answerdelay": 0.5}})", "display.answerdelay is not read by any program"},
        {R"({"displays": {"port": 8706}})", "displays is not read by any program"},
        {R"({"account": {"users": [{"user_name": "u"}, {"user_name": "v", "pasword": "8706"}]}})",
         "account.users[1].pasword is not read by any program"},
        {R"({"account": {"pins": [{"pin": 1}]}})", std::nullopt},
        {R"({"display.port": 8706})", "\"display.port\" is not read by any program"},
        {R"({"display": {"port\nnext": 8706}})", "display.\"port\\nnext\" is not read by any program"},
        {R"({"display": {"": 8706}})", "display.\"\" is not read by any program"},
        {R"({"account": {"users[]": 8706}})", "account.\"users[]\" is not read by any program"},
        // The first in the file's order of names.
        {R"({"notify": {"zz": 1}, "display": {"aa": 1}})", "display.aa is not read by any program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        orvella::testing::writeFileBytes(file(), c.text);
        env.restart();
        ASSERT_EQ(Settings::shared().problem(), std::nullopt);
        const auto unknown = Settings::shared().unknownMember(known);
        EXPECT_EQ(unknown, c.says ? std::optional(file() + ": " + *c.says) : std::nullopt);
        if (unknown) {
            EXPECT_EQ(unknown->find("8706", file().size()), std::string::npos) << "never a value";
            EXPECT_EQ(unknown->find('\n'), std::string::npos);
        }
    }
}

}  // namespace
