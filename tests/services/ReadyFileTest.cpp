// The ready file of a service program (--ready FILE) is written whole through a temporary file of
// the process's own, created afresh: a link or file planted beforehand under the temporary name
// or the file's own name is never written through.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "services/common/ReadyFile.h"
#include "support/TestEnvironment.h"

using orvella::testing::TempDir;
using services::common::writeReadyFile;

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(ReadyFile, PlantedLinksAreNotWrittenThrough) {
    const std::string expected = std::to_string(::getpid()) + " 8443\n";
    // Where a link may be planted: the temporary name the file was once written under, and the
    // ready file's own name.
    for (const std::string suffix : {".tmp", ""}) {
        SCOPED_TRACE("a link at the ready file's name + \"" + suffix + "\"");
        TempDir directory;
        TempDir elsewhere;
        const std::string victim = elsewhere.path() + "/precious.txt";
        std::ofstream(victim) << "the user's own text\n";
        const std::string ready = directory.path() + "/ready";
        ASSERT_EQ(::symlink(victim.c_str(), (ready + suffix).c_str()), 0);

        ASSERT_TRUE(writeReadyFile(ready, 8443));
        EXPECT_EQ(contentOf(victim), "the user's own text\n");
        struct stat st {};
        ASSERT_EQ(::lstat(ready.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(contentOf(ready), expected);
        // No temporary file is left behind.
        int entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(entries, suffix.empty() ? 1 : 2);
    }
}

TEST(ReadyFile, AFileThatCannotBeWrittenIsReported) {
    TempDir directory;
    EXPECT_FALSE(writeReadyFile(directory.path() + "/no/such/directory/ready", 1));
    EXPECT_TRUE(writeReadyFile(directory.path() + "/ready", 1));
    EXPECT_TRUE(writeReadyFile(directory.path() + "/ready", 2));  // replaced whole
    EXPECT_EQ(contentOf(directory.path() + "/ready"), std::to_string(::getpid()) + " 2\n");
}
