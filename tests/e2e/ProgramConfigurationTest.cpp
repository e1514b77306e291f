// The program Orvella_IOS on a configuration it cannot use: it stops at the start with status 1
// and one line on standard error that names the file and what is wrong (a position or a
// member's path, never the file's text), starts nothing (no display, nothing printed on
// standard output) and leaves the file as it is.
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FileSystemFaults.h"
#include "support/TestEnvironment.h"

namespace orvella::testing {
namespace {

const std::string kSecret = "s3cret-of-the-host";
// A configuration the program could run on: no display, so that a start cannot collide with
// another program's port.
const std::string kSound = R"({"sdk": {"client_secret": ")" + kSecret + R"("}, "display": {"enabled": false}})";

std::string randomBytes(std::size_t size) {
    std::mt19937 random(3);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

using ProgramConfigurationTest = FreshTest;

TEST_F(ProgramConfigurationTest, AConfigurationThatCannotBeUsedStopsTheProgramAtTheStart) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string says;  // what follows "Orvella_IOS: <file>: "
    };
    const Case cases[] = {
        {"cut in half", kSound.substr(0, kSound.size() / 2),
         "is not JSON (parse error at byte " + std::to_string(kSound.size() / 2 + 1) + ")"},
        {"random bytes", randomBytes(200), "is not JSON (parse error at byte 1)"},
        {"empty", "", "is empty"},
        {"a list", "[" + kSound + "]", "is a list, not a JSON object"},
        {"the display's port a text", R"({"display": {"enabled": false, "port": "8701"}})",
         "display.port is a text, not a whole number"},
        {"the display a number", R"({"display": 8701})", "display is a whole number, not an object"},
        {"the SDK's secret a number", R"({"display": {"enabled": false}, "sdk": {"client_secret": 87011}})",
         "sdk.client_secret is a whole number, not a text"},
        {"the account's pins a text", R"({"display": {"enabled": false}, "account": {"pins": "sha256/8701"}})",
         "account.pins is a text, not a list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        const std::string file = home.path() + "/config.json";
        writeFileBytes(file, c.bytes);
        std::string output;
        // `timeout` ends a program that runs on regardless.
        const int status = runCommand("(ORVELLA_HOME='" + home.path() + "' ORVELLA_CONFIG='" + file + "' timeout 20 '" +
                                          ORVELLA_PROGRAM + "' 2>&1 >'" + home.path() + "/out')",
                                      &output);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(output, "Orvella_IOS: " + file + ": " + c.says + "\n");
        EXPECT_EQ(output.find(kSecret), std::string::npos);
        EXPECT_EQ(output.find("8701"), std::string::npos) << "never a value";
        EXPECT_EQ(snapshotFiles(home.path(), {"config.json", "out"}),
                  (FileSnapshot{{"config.json", FileBytes{c.bytes}}, {"out", FileBytes{std::string()}}}))
            << "the file is left as it is, and nothing started";
        EXPECT_EQ(directoryNames(home.path()), (std::vector<std::string>{"config.json", "orvella.lock", "out"}))
            << "no store was made";
    }
}

}  // namespace
}  // namespace orvella::testing
