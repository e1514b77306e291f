/*
 * Exercises the persistent user defaults store and, in one test, the dotted-path settings reader.
 * The environment is restarted between writes and reads, so values must come back from the file in
 * the data directory rather than from memory. The tests cover value kinds, removal, typed readers,
 * skipped rewrites, concurrent writers, damaged files, failed writes reported once per run, and
 * refusal of non-UTF-8 text.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FileSystemFaults.h"
#include "support/TestEnvironment.h"

using namespace platform::foundation;
using orvella::testing::FreshTest;

using UserDefaultsTest = FreshTest;

TEST_F(UserDefaultsTest, TypedValuesSurviveARestartEmptyKeyIncluded) {
    struct Case { std::string key; Value value; };
    // The empty key and a text with quotes and non-ASCII letters check that keys and texts are
    // stored as given; the nested dictionary and list check that kinds survive inside containers
    // too.
    std::vector<Case> cases{
        {"", Value("https://127.0.0.1:8443/klnx/service/plq")},
        {"text", Value("Huỷ ~~ \"quoted\"")},
        {"int", Value(42)},
        {"double", Value(2.5)},
        {"bool", Value(true)},
        {"date", Value(Date{1234.5})},
        {"data", Value(Bytes{0, 1, 2, 255})},
        {"dict", Value{{"a", Value(1)}, {"b", Value(Array{Value("x"), Value(false)})}}},
        {"list", Value(Array{Value(1), Value("two"), Value(Dictionary{})})},
    };
    for (const auto& c : cases) ASSERT_TRUE(UserDefaults::standard().setObject(c.value, c.key)) << c.key;
    env.restart();
    auto& reopened = UserDefaults::standard();
    for (const auto& c : cases) {
        Value got = reopened.objectForKey(c.key);
        EXPECT_EQ(got.kind(), c.value.kind()) << c.key;
        EXPECT_EQ(got, c.value) << c.key;
    }
}

TEST_F(UserDefaultsTest, AbsentValueRemovesTheKey) {
    auto& d = UserDefaults::standard();
    d.setObject(Value("x"), "");
    EXPECT_TRUE(d.objectForKey("").isString());
    // Storing an absent value removes the key rather than storing something empty, and the restart
    // below shows the removal reached the file.
    d.setObject(Value(), "");
    EXPECT_TRUE(d.objectForKey("").isAbsent());
    env.restart();
    EXPECT_TRUE(UserDefaults::standard().objectForKey("").isAbsent());
}

TEST_F(UserDefaultsTest, TypedReadersUseThePlatformReadings) {
    auto& d = UserDefaults::standard();
    d.setObject(Value("true"), "zephal_rememberme");
    d.setObject(Value("12abc"), "n");
    EXPECT_TRUE(d.boolForKey("zephal_rememberme"));
    EXPECT_FALSE(d.boolForKey("missing"));
    // The integer reader takes the leading digits of a text and ignores the rest, so "12abc" gives
    // 12; a missing key reads as false.
    EXPECT_EQ(d.integerForKey("n"), 12);
    d.setBool(false, "Debug");
    EXPECT_FALSE(d.boolForKey("Debug"));
}

TEST_F(UserDefaultsTest, StoringWhatIsStoredWritesNothingButAChangeOfKindIsWritten) {
    auto& d = UserDefaults::standard();
    d.setObject(Value("6.5"), "zephal_server_version");
    d.setObject(Value(1), "flag");
    // Every write replaces the file by a new one, so the file's identity tells whether it was
    // written again.
    auto fileId = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(d.filePath().c_str(), &st), 0);
        return st.st_ino;
    };
    // The unchanged text, the removal of a key never stored and the synchronize call must all
    // leave the same inode, so none of them wrote the file.
    const auto before = fileId();
    EXPECT_TRUE(d.setObject(Value("6.5"), "zephal_server_version"));
    d.removeObjectForKey("never-stored");
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(fileId(), before);

    // The same number as a boolean is another value for the file: it is written and kept.
    d.setObject(Value(true), "flag");
    // Value(1) was stored earlier, so a new inode here means true is not treated as equal to 1;
    // reading it back as a bool after the restart shows the kind reached the file.
    EXPECT_NE(fileId(), before);
    env.restart();
    EXPECT_TRUE(UserDefaults::standard().objectForKey("flag").isBool());
    EXPECT_EQ(UserDefaults::standard().stringForKey("zephal_server_version"), "6.5");
}

TEST_F(UserDefaultsTest, FileIsPrivateAndWrittenWholeFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            // Each of the 8 threads writes only its own key, k0 to k7, 50 times with 0 to 49, so
            // once all have joined, each key must hold 49.
            for (int i = 0; i < 50; ++i) UserDefaults::standard().setInteger(i, "k" + std::to_string(t));
        });
    }
    for (auto& th : threads) th.join();
    env.restart();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(UserDefaults::standard().integerForKey("k" + std::to_string(t)), 49);
    namespace fs = std::filesystem;
    auto perms = fs::status(UserDefaults::standard().filePath()).permissions();
    // No read, write or execute bit may remain for group or others, and no temporary file from the
    // replacing writes may be left beside the store.
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_FALSE(fs::exists(UserDefaults::standard().filePath() + ".tmp"));
}

TEST_F(UserDefaultsTest, SettingsReadDottedPathsAndComeFromTheDataDirectory) {
    {
        std::ofstream out(env.dataDirectory() + "/config.json");
        out << R"({"sdk": {"client_id": "Xkikyd-Lmiupw"}, "device": {"scale": 3.0}})";
    }
    env.restart();
    auto& s = platform::foundation::Settings::shared();
    EXPECT_EQ(s.getString("sdk.client_id"), "Xkikyd-Lmiupw");
    EXPECT_DOUBLE_EQ(s.get("device.scale").doubleValue(), 3.0);
    EXPECT_TRUE(s.get("sdk.missing.deeper").isAbsent());
    // Setting a path whose middle section does not exist must create it under device without
    // dropping device.scale.
    s.set("device.profile.machine", Value("iPhone12,3"));
    EXPECT_EQ(s.getString("device.profile.machine"), "iPhone12,3");
    EXPECT_DOUBLE_EQ(s.get("device.scale").doubleValue(), 3.0) << "setting a path keeps its siblings";
}

// A defaults file that cannot be read as user defaults is kept aside, byte for byte, under a name
// that no earlier one has; the store starts from no values, one line on standard error names the
// file, what is wrong and where it went, and the next change writes a new file.
TEST_F(UserDefaultsTest, ADamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
    struct Case {
        const char* what;
        std::string contents;
        const char* cause;
    };
    const Case cases[] = {
        {"cut short", R"({"countTimer": ["i", 3], "zephal_UserId": ["s", "al)", "is not JSON"},
        {"a list, not an object", R"([["s", "x"]])", "is not a JSON object"},
        {"binary garbage", std::string("\x00\xff\x13\x37 not json", 14), "is not JSON"},
        {"empty", "", "is not JSON"},
    };
    const std::string file = env.dataDirectory() + "/defaults.json";
    std::vector<std::string> keptAside;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvella::testing::writeFileBytes(file, c.contents);
        std::vector<std::string> lines;
        {
            orvella::testing::StandardErrorCapture standardError;
            env.restart();
            EXPECT_TRUE(UserDefaults::standard().dictionaryRepresentation().empty());
            lines = standardError.lines();
        }
        // Kept aside under a new name each time: the earlier ones stay as they were.
        const std::string aside = file + ".damaged" + (keptAside.empty() ? "" : "-" + std::to_string(keptAside.size() + 1));
        keptAside.push_back(aside);
        // After the restart the damaged file is gone from its place, and no new one exists until a
        // change is stored.
        EXPECT_FALSE(orvella::testing::snapshotFiles(env.dataDirectory(), {"defaults.json"})["defaults.json"].bytes);
        // Every earlier case's file is checked again, so a later damage that overwrote one of them
        // would fail here.
        for (std::size_t i = 0; i < keptAside.size(); ++i) {
            std::ifstream in(keptAside[i], std::ios::binary);
            ASSERT_TRUE(in) << keptAside[i];
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), cases[i].contents) << keptAside[i];
        }
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0].rfind("user defaults: " + file + " " + c.cause, 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("kept aside as " + aside), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("zephal_UserId"), std::string::npos) << "the position only, never the file's text";

        // The first change after the reset writes a fresh file, which the restart then reads; the
        // next case overwrites it with its own damaged bytes.
        ASSERT_TRUE(UserDefaults::standard().setObject(Value("bob"), "zephal_UserId"));
        env.restart();
        EXPECT_EQ(UserDefaults::standard().objectForKey("zephal_UserId"), Value("bob"));
    }
}

// A write that fails (the disk full, the directory read-only) says once on standard error what
// failed and why, not again for each later change that fails the same way, and again once a
// write has succeeded in between; the change stays in memory and is written once it can be.
TEST_F(UserDefaultsTest, AFailedWriteSaysWhatFailedOnceForEachRunOfFailures) {
    struct Fault {
        const char* what;
        bool diskFull;  // else the directory read-only
        const char* cause;
    };
    const Fault faults[] = {{"the disk full", true, "File too large"}, {"the directory read-only", false, "Permission denied"}};
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        auto& defaults = UserDefaults::standard();
        ASSERT_TRUE(defaults.setObject(Value("before"), "zephal_UserId"));
        const auto written = orvella::testing::snapshotFiles(env.dataDirectory(), {"defaults.json"});
        // Each fault lives in an optional, so emplace starts it and reset ends it, letting the
        // same fault come and go twice within one capture.
        std::optional<orvella::testing::FileSizeLimit> full;
        std::optional<orvella::testing::ReadOnlyDirectory> readOnly;
        auto begin = [&] {
            // A file size limit of 16 bytes makes the write fail as a full disk would, since the
            // stored defaults need more than that.
            if (fault.diskFull) full.emplace(16);
            else readOnly.emplace(env.dataDirectory());
        };
        auto end = [&] {
            full.reset();
            readOnly.reset();
        };
        std::vector<std::string> lines;
        {
            orvella::testing::StandardErrorCapture standardError;
            begin();
            // Three changes during one fault make one run of failures: only the first may print,
            // and the other two must stay silent.
            for (int i = 1; i <= 3; ++i) defaults.setInteger(i, "countTimer");
            EXPECT_FALSE(defaults.synchronize());
            end();
            EXPECT_EQ(orvella::testing::snapshotFiles(env.dataDirectory(), {"defaults.json"}), written)
                << "the file keeps what it held";
            // Once the fault ends, writing succeeds and ends the run, so the single failure of the
            // next change prints a second line.
            EXPECT_TRUE(defaults.synchronize()) << "written once it can be";
            begin();
            defaults.setObject(Value("after"), "zephal_UserId");
            end();
            lines = standardError.lines();
        }
        const std::string line = "user defaults: " + defaults.filePath() + ": cannot be written: " + fault.cause +
                                 "; the changes are kept in memory until a write succeeds";
        // Exactly two equal lines: one for the three failures before the success and one for the
        // failure after it.
        EXPECT_EQ(lines, std::vector<std::string>(2, line))
            << "one line for the first run of failures, one for the run after the success";
        // The change made during the second fault is still only in memory. This write stores it,
        // and the restart shows that both the last text and the last count, 3, were kept.
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_FALSE(std::filesystem::exists(defaults.filePath() + ".tmp"));
        env.restart();
        EXPECT_EQ(UserDefaults::standard().objectForKey("zephal_UserId"), Value("after"));
        EXPECT_EQ(UserDefaults::standard().integerForKey("countTimer"), 3);
    }
}

TEST_F(UserDefaultsTest, TextsThatAreNotUtf8AreRefusedAndEveryOtherChangeIsStillWritten) {
    // The last byte starts a two-byte UTF-8 sequence with nothing after it, so the text is not
    // valid UTF-8.
    const std::string broken("caf\xc3", 4);
    struct Case { const char* what; std::string key; Value value; };
    const Case cases[] = {
        {"a text", "zephal_UserId", Value(broken)},
        {"a text in a list", "list", Value(Array{Value("ok"), Value(broken)})},
        {"a key of a dictionary", "dict", Value(Dictionary{{broken, Value(1)}})},
        {"the key", broken, Value("ok")},
    };
    auto& defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults.setObject(Value("before"), "zephal_UserId"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each refusal must return false, whether the bad text is the value, inside a list, a
        // dictionary key or the key itself.
        EXPECT_FALSE(defaults.setObject(c.value, c.key));
    }
    EXPECT_EQ(defaults.objectForKey("zephal_UserId"), Value("before")) << "a refused value changes nothing";
    defaults.setInteger(7, "countTimer");
    EXPECT_TRUE(defaults.synchronize());
    env.restart();
    EXPECT_EQ(UserDefaults::standard().objectForKey("zephal_UserId"), Value("before"));
    EXPECT_EQ(UserDefaults::standard().integerForKey("countTimer"), 7) << "the change after the refusals was written";
}
