// The program Orvella_IOS and its own files. On a configuration it cannot use it stops at the
// start with status 1 and one line on standard error that names the file and what is wrong (a
// position or a member's path, never the file's text), starts nothing (no display, nothing
// printed on standard output) and leaves the file as it is. On a full disk it says once what it
// could not write, and ends with status 1 when its user defaults cannot be written at the end.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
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

using ProgramFilesTest = FreshTest;

TEST_F(ProgramFilesTest, AConfigurationThatCannotBeUsedStopsTheProgramAtTheStart) {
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
         "display.port is a text, not a whole number from 0 to 65535"},
        {"the display's port out of range", R"({"display": {"enabled": false, "port": 87010}})",
         "display.port is out of range, not a whole number from 0 to 65535"},
        {"the double-tap interval a text", R"({"display": {"enabled": false, "answer_delay": "8701 ms"}})",
         "display.answer_delay is a text, not a number from 0 to 10"},
        {"the delivered notifications kept a text", R"({"display": {"enabled": false}, "notify": {"max_delivered_notifications": "8701 or so"}})",
         "notify.max_delivered_notifications is a text, not a whole number from 1 to 10000"},
        {"the display a number", R"({"display": 8701})", "display is a whole number, not an object"},
        {"the SDK's secret a number", R"({"display": {"enabled": false}, "sdk": {"client_secret": 87011}})",
         "sdk.client_secret is a whole number, not a text"},
        {"the account's pins a text", R"({"display": {"enabled": false}, "account": {"pins": "sha256/8701"}})",
         "account.pins is a text, not a list of texts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        const std::string file = home.path() + "/config.json";
        writeFileBytes(file, c.bytes);
        std::string output;
        // `timeout` ends a program that runs on regardless.
        const int status = runCommand("(ORVELLA_HOME='" + home.path() + "' ORVELLA_CONFIG='" + file + "' timeout 60 '" +
                                          ORVELLA_PROGRAM + "' 2>&1 >'" + home.path() + "/out')",
                                      &output);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(output, "Orvella_IOS: " + file + ": " + c.says + "\n");
        EXPECT_EQ(output.find(kSecret), std::string::npos);
        EXPECT_EQ(output.find("8701", ("Orvella_IOS: " + file).size()), std::string::npos) << "never a value";
        EXPECT_EQ(snapshotFiles(home.path(), {"config.json", "out"}),
                  (FileSnapshot{{"config.json", FileBytes{c.bytes}}, {"out", FileBytes{std::string()}}}))
            << "the file is left as it is, and nothing started";
        EXPECT_EQ(directoryNames(home.path()), (std::vector<std::string>{"config.json", "orvella.lock", "out"}))
            << "no store was made";
    }
}

// A full disk from the start (no file can grow: a file-size limit of 0): the program runs, says
// once per store that it cannot write it, and at its end that its user defaults' last changes
// are lost, with status 1. The disk is the point here, so the program starts with SIGXFSZ
// ignored: under a limit of 0 a runtime that writes a file of its own before the program's
// first line (ThreadSanitizer's) would otherwise die of the signal before the program could
// ignore it. The next test keeps the signal at its default, as a shell leaves it.
TEST_F(ProgramFilesTest, OnAFullDiskTheProgramSaysWhatItCannotWrite) {
    TempDir home;
    writeFileBytes(home.path() + "/config.json", R"({"display": {"enabled": false}})");
    FILE* program = ::popen(("(trap '' XFSZ; ulimit -f 0; ORVELLA_HOME='" + home.path() + "' ORVELLA_CONFIG='" + home.path() +
                             "/config.json' exec timeout -s KILL 60 '" + ORVELLA_PROGRAM + "') 2>&1")
                                .c_str(),
                            "r");
    ASSERT_NE(program, nullptr);
    const std::string defaults = "user defaults: " + home.path() + "/defaults.json: cannot be written: File too large";
    std::vector<std::string> lines;
    pid_t pid = -1;
    char buffer[1024];
    // Until it has met the full disk with its user defaults (the launch writes them) and its
    // keychain (the device token is kept there on the loop's first turn), or ended.
    bool defaultsMet = false, keychainMet = false;
    while (!(pid > 0 && defaultsMet && keychainMet) && std::fgets(buffer, sizeof buffer, program)) {
        lines.emplace_back(buffer, std::strcspn(buffer, "\n"));
        std::sscanf(lines.back().c_str(), "Orvella_IOS running (pid %d)", &pid);
        defaultsMet = defaultsMet || lines.back().rfind(defaults, 0) == 0;
        keychainMet = keychainMet || lines.back().rfind("keychain: ", 0) == 0;
    }
    if (pid > 0) ::kill(pid, SIGTERM);
    while (std::fgets(buffer, sizeof buffer, program)) lines.emplace_back(buffer, std::strcspn(buffer, "\n"));
    const int status = ::pclose(program);
    ASSERT_GT(pid, 0) << ::testing::PrintToString(lines);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::vector<std::string> defaultsLines, keychainLines;
    for (const auto& line : lines) {
        if (line.rfind("user defaults: ", 0) == 0) defaultsLines.push_back(line);
        if (line.rfind("keychain: ", 0) == 0) keychainLines.push_back(line);
    }
    EXPECT_EQ(defaultsLines, std::vector<std::string>{defaults + "; the changes are kept in memory until a write succeeds"})
        << "once, however often it tried";
    ASSERT_EQ(keychainLines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(keychainLines[0].rfind("keychain: " + home.path() + "/keychain.db: cannot be written: ", 0), 0u) << keychainLines[0];
    EXPECT_EQ(lines.back(), "Orvella_IOS: the user defaults could not be written at the end; their last changes are lost");
}

// A file-size limit that the keychain's files outgrow as the store is made (8 KiB, with SIGXFSZ
// at its default as a shell leaves it): the program serves its display, names the keychain's file
// and the cause in one line when the store cannot be made, and ends on SIGTERM with status 0
// (its user defaults are small enough). It once died of the signal, exit status 153, without a
// word. The store's files are left so that the next start, without the limit, makes the keychain.
TEST_F(ProgramFilesTest, UnderAFileSizeLimitTheProgramNamesTheFileAndEndsCleanly) {
    TempDir home;
    const std::string config = home.path() + "/config.json";
    writeFileBytes(config, R"({"display": {"port": 0}})");
    auto start = [&](const std::string& limit) {
        return ::popen(("(" + limit + "ORVELLA_HOME='" + home.path() + "' ORVELLA_CONFIG='" + config +
                        "' exec timeout -s KILL 60 '" + ORVELLA_PROGRAM + "') 2>&1")
                           .c_str(),
                       "r");
    };
    // Lines until `said` holds for them (or the program's output ends), then until `done` holds;
    // then SIGTERM, the rest of the lines and the status.
    auto run = [&](FILE* program, const std::function<bool(const std::vector<std::string>&)>& said,
                   const std::function<bool()>& done) {
        std::vector<std::string> lines;
        pid_t pid = -1;
        char buffer[1024];
        while (!(pid > 0 && said(lines)) && std::fgets(buffer, sizeof buffer, program)) {
            lines.emplace_back(buffer, std::strcspn(buffer, "\n"));
            std::sscanf(lines.back().c_str(), "Orvella_IOS running (pid %d)", &pid);
        }
        for (int i = 0; pid > 0 && i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (pid > 0) ::kill(pid, SIGTERM);
        while (std::fgets(buffer, sizeof buffer, program)) lines.emplace_back(buffer, std::strcspn(buffer, "\n"));
        return std::pair{lines, ::pclose(program)};
    };
    auto has = [](const std::vector<std::string>& lines, const std::string& start) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };

    FILE* limited = start("ulimit -f 8; ");
    ASSERT_NE(limited, nullptr);
    const std::string keychain = "keychain: " + home.path() + "/keychain.db: cannot be written: ";
    auto [lines, status] = run(limited, [&](const auto& l) { return has(l, "display: ") && has(l, keychain); }, [] { return true; });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << ::testing::PrintToString(lines);
    EXPECT_EQ(has(lines, "display: http://127.0.0.1:"), 1) << ::testing::PrintToString(lines);
    ASSERT_EQ(has(lines, keychain), 1) << ::testing::PrintToString(lines);
    for (const std::string& line : lines) {
        if (line.rfind(keychain, 0) == 0) {
            EXPECT_NE(line.find("File too large"), std::string::npos) << line;
        } else {
            EXPECT_TRUE(line.rfind("Orvella_IOS running", 0) == 0 || line.rfind("display: ", 0) == 0) << "no other word: " << line;
        }
    }
    // The lock is free, and the next start without the limit makes the keychain the device token
    // is kept in, without a word about it.
    auto [again, againStatus] = run(start(""), [&](const auto& l) { return has(l, "display: ") > 0; }, [&] {
        return std::filesystem::exists(home.path() + "/keychain.key") && std::filesystem::exists(home.path() + "/secure-element.key");
    });
    EXPECT_TRUE(std::filesystem::exists(home.path() + "/secure-element.key")) << "the keychain was made";
    EXPECT_TRUE(WIFEXITED(againStatus) && WEXITSTATUS(againStatus) == 0) << againStatus << ::testing::PrintToString(again);
    EXPECT_EQ(has(again, "keychain: "), 0) << ::testing::PrintToString(again);
    EXPECT_EQ(has(again, "Orvella_IOS: the data directory"), 0) << ::testing::PrintToString(again);
}

}  // namespace
}  // namespace orvella::testing
