/*
 * Checks the test PKI from outside: a run of the PKI program is verified with the openssl command
 * line, two generations are compared, and writes that fail under a file-size limit must leave no
 * trace. Each case works in its own TempDir, so no case sees another's files. The last test runs
 * generate, and then ensureBackupKey, under a FileSizeLimit, and then compares the error text and
 * the directory's contents with what was there before.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/pki/TestPki.h"
#include "support/FileSystemFaults.h"
#include "support/TestEnvironment.h"

using orvella::testing::runCommand;
using orvella::testing::TempDir;
using services::pki::TestPki;

// The program is run as a separate process on a new "pki" subdirectory, and TestPki::files only
// names the paths it should have written.
TEST(TestPki, ChainVerifiesWithTheOpensslCommandLine) {
    TempDir dir;
    std::string output;
    ASSERT_EQ(runCommand(std::string(ORVELLA_PKI_PROGRAM " ") + dir.path() + "/pki", &output), 0) << output;
    auto f = TestPki::files(dir.path() + "/pki");
    ASSERT_TRUE(TestPki::exists(f.directory));

    EXPECT_EQ(runCommand("openssl verify -CAfile " + f.rootCertificate + " -untrusted " + f.intermediateCertificate +
                             " -verify_hostname localhost " + f.serverCertificate, &output), 0) << output;
    EXPECT_EQ(runCommand("openssl verify -CAfile " + f.rootCertificate + " -untrusted " + f.intermediateCertificate +
                             " -verify_ip 127.0.0.1 " + f.serverCertificate, &output), 0) << output;
    EXPECT_NE(runCommand("openssl verify -CAfile " + f.rootCertificate + " -untrusted " + f.intermediateCertificate +
                             " -verify_hostname example.org " + f.serverCertificate, &output), 0);
    // Without the intermediate the server certificate does not chain to the root.
    EXPECT_NE(runCommand("openssl verify -CAfile " + f.rootCertificate + " " + f.serverCertificate, &output), 0);

    // The chain file: server, intermediate, root.
    ASSERT_EQ(runCommand("openssl crl2pkcs7 -nocrl -certfile " + f.serverChain +
                             " | openssl pkcs7 -print_certs -noout", &output), 0);
    // Each find gives a first occurrence, and npos is the largest value. So the two EXPECT_LT
    // checks, together with the npos checks on first and third, need all three names present and
    // in chain order.
    auto first = output.find("CN = localhost"), second = output.find("Intermediate CA"), third = output.find("Root CA\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(third, std::string::npos);

    ASSERT_EQ(runCommand("openssl x509 -in " + f.serverCertificate + " -noout -ext subjectAltName", &output), 0);
    EXPECT_NE(output.find("DNS:localhost"), std::string::npos);
    EXPECT_NE(output.find("IP Address:127.0.0.1"), std::string::npos);
    ASSERT_EQ(runCommand("openssl x509 -in " + f.rootCertificate + " -noout -text", &output), 0);
    EXPECT_NE(output.find("Public-Key: (2048 bit)"), std::string::npos);
    EXPECT_NE(output.find("CA:TRUE"), std::string::npos);

    // Only the permission bits are kept, so each private key must be readable and writable by its
    // owner alone.
    for (const auto& key : {f.rootKey, f.intermediateKey, f.serverKey}) {
        struct stat st {};
        ASSERT_EQ(::stat(key.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << key;
    }
}

TEST(TestPki, EachGenerationIsANewPkiAndEnsureKeepsAnExistingOne) {
    TempDir a, b;
    auto first = TestPki::generate(a.path());
    auto second = TestPki::generate(b.path());
    ASSERT_TRUE(first && second);
    std::string output;
    // A root from one generation must not verify another's chain, which shows that each generation
    // makes new keys rather than reusing old ones.
    EXPECT_NE(runCommand("openssl verify -CAfile " + first->rootCertificate + " -untrusted " +
                             second->intermediateCertificate + " " + second->serverCertificate, &output), 0);
    std::string before;
    ASSERT_EQ(runCommand("cat " + first->serverCertificate, &before), 0);
    // Running ensure on an existing PKI must leave the server certificate byte for byte as it was.
    ASSERT_TRUE(TestPki::ensure(a.path()));
    std::string after;
    ASSERT_EQ(runCommand("cat " + first->serverCertificate, &after), 0);
    EXPECT_EQ(before, after);
}

// Under a file-size limit (as on a full disk) the PKI names the file it could not write, with the
// cause, and leaves the directory's files as they were: no file cut at the limit, no new file
// beside an older PKI's (a set from two generations), no temporary file. The limits stop the
// first file, or the second once the first was written whole. The backup key likewise.
TEST(TestPki, AFileThatCannotBeWrittenIsNamedAndNoneIsLeftCut) {
    // This is the whole set of files that one generation leaves, and after a failure the
    // directory's listing must equal it exactly.
    const std::vector<std::string> names{"intermediate-ca.key", "intermediate-ca.pem", "root-ca.key", "root-ca.pem",
                                         "server-chain.pem",    "server.key",          "server.pem"};
    struct Case {
        const char* name;
        bool existing;  // a PKI is there already
        rlim_t limit;   // bytes
        const char* file;
    };
    const Case cases[] = {
        {"a new directory, the first file over the limit", false, 1024, "root-ca.pem"},
        {"a PKI there, the first file over the limit", true, 1024, "root-ca.pem"},
        {"a PKI there, the second file over the limit", true, 1500, "root-ca.key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string pki = dir.path() + "/pki";
        orvella::testing::FileSnapshot before;
        if (c.existing) {
            ASSERT_TRUE(TestPki::generate(pki));
            before = orvella::testing::snapshotFiles(pki, names);
            // The second case's limit lies between the first two files' sizes.
            ASSERT_LT(before["root-ca.pem"].bytes->size(), 1500u);
            ASSERT_GT(before["root-ca.key"].bytes->size(), 1500u);
        }
        std::string error;
        {
            // The limit is scoped so that it is lifted before the checks and before any later
            // generation.
            orvella::testing::FileSizeLimit limit(c.limit);
            EXPECT_FALSE(TestPki::generate(pki, {}, &error));
        }
        // For example, in the first case the error is "<dir>/pki/root-ca.pem: cannot be written:
        // File too large".
        EXPECT_EQ(error, pki + "/" + c.file + ": cannot be written: File too large");
        if (c.existing) {
            EXPECT_EQ(orvella::testing::snapshotFiles(pki, names), before);
            EXPECT_EQ(orvella::testing::directoryNames(pki), names);
        } else {
            // In a new directory a failed generation leaves nothing behind at all.
            EXPECT_EQ(orvella::testing::directoryNames(pki), std::vector<std::string>{});
        }
    }

    TempDir dir;
    std::string error;
    {
        orvella::testing::FileSizeLimit limit(1024);
        EXPECT_FALSE(TestPki::ensureBackupKey(dir.path(), &error));
    }
    EXPECT_EQ(error, dir.path() + "/backup-root.key: cannot be written: File too large");
    EXPECT_EQ(orvella::testing::directoryNames(dir.path()), std::vector<std::string>{});
    // Once the limit is gone, the same call succeeds and leaves exactly one file.
    ASSERT_TRUE(TestPki::ensureBackupKey(dir.path(), &error)) << error;
    EXPECT_EQ(orvella::testing::directoryNames(dir.path()), std::vector<std::string>{"backup-root.key"});
}
