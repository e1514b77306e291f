// The backup key and the chain variations of the test PKI, checked with the openssl command line.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "services/pki/TestPki.h"
#include "support/TestEnvironment.h"

namespace {

using orvella::testing::runCommand;
using orvella::testing::TempDir;
using services::pki::PkiOptions;
using services::pki::TestPki;

// Reads a whole file by running cat in a shell and ignores its exit status; the path is
// single-quoted so that spaces in it pass through.
std::string fileText(const std::string& path) {
    std::string out;
    runCommand("cat '" + path + "'", &out);
    return out;
}

TEST(PkiVariationsTest, TheProgramKeepsOneBackupKey) {
    TempDir dir;
    std::string pki = dir.path() + "/pki", output;
    ASSERT_EQ(runCommand(std::string(ORVELLA_PKI_PROGRAM " ") + pki, &output), 0) << output;
    auto f = TestPki::files(pki);
    struct stat st {};
    ASSERT_EQ(::stat(f.backupKey.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, so only owner read and write may remain.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(runCommand("openssl pkey -in " + f.backupKey + " -noout -text", &output), 0);
    EXPECT_NE(output.find("Private-Key: (2048 bit"), std::string::npos);
    // Both keys are captured now so that the runs below can be compared against them.
    std::string backup = fileText(f.backupKey), root = fileText(f.rootKey);
    EXPECT_NE(backup, root);
    // Neither --keep nor a new PKI replaces the backup key.
    ASSERT_EQ(runCommand(std::string(ORVELLA_PKI_PROGRAM " --keep ") + pki, &output), 0);
    // A plain run makes a new PKI, so the root key changes while the backup key must stay byte for
    // byte.
    ASSERT_EQ(runCommand(std::string(ORVELLA_PKI_PROGRAM " ") + pki, &output), 0);
    EXPECT_EQ(fileText(f.backupKey), backup);
    EXPECT_NE(fileText(f.rootKey), root);
}

TEST(PkiVariationsTest, ChainsDifferInTheAskedPointOnly) {
    TempDir dir;
    std::string output;
    // A failed generate is reported, and the test goes on with the paths the directory would hold,
    // so later checks fail instead of the test crashing on an empty optional.
    auto make = [&](const std::string& name, PkiOptions o) {
        auto f = TestPki::generate(dir.path() + "/" + name, o);
        EXPECT_TRUE(f) << name;
        return f.value_or(TestPki::files(dir.path() + "/" + name));
    };
    // Counts the lines that hold BEGIN CERTIFICATE, which is one per certificate in a PEM chain.
    auto count = [&](const std::string& chain) {
        std::string out;
        runCommand("grep -c 'BEGIN CERTIFICATE' '" + chain + "'", &out);
        return std::stoi(out);
    };

    PkiOptions leafAndIntermediate;
    leafAndIntermediate.chainIncludesRoot = false;
    auto a = make("a", leafAndIntermediate);
    // Without the root, the chain is the leaf plus the intermediate, which are handed to verify as
    // untrusted helpers.
    EXPECT_EQ(count(a.serverChain), 2);
    EXPECT_EQ(runCommand("openssl verify -CAfile " + a.rootCertificate + " -untrusted " + a.serverChain + " " +
                         a.serverCertificate, &output), 0) << output;

    PkiOptions twoCertificates;
    twoCertificates.withIntermediate = false;
    twoCertificates.rootKeyFile = a.rootKey;  // the same root key, a new root certificate
    auto b = make("b", twoCertificates);
    // There is no intermediate here, so two certificates means the leaf and the root.
    EXPECT_EQ(count(b.serverChain), 2);
    EXPECT_EQ(runCommand("openssl verify -CAfile " + b.rootCertificate + " " + b.serverCertificate, &output), 0) << output;
    std::string pinA, pinB;
    runCommand("openssl x509 -in " + a.rootCertificate + " -noout -pubkey", &pinA);
    runCommand("openssl x509 -in " + b.rootCertificate + " -noout -pubkey", &pinB);
    // The public keys match because b's root certificate was made from a's root key file.
    EXPECT_EQ(pinA, pinB);

    PkiOptions ecRoot;
    ecRoot.rootKeyType = "EC";
    auto c = make("c", ecRoot);
    ASSERT_EQ(runCommand("openssl x509 -in " + c.rootCertificate + " -noout -text", &output), 0);
    EXPECT_NE(output.find("prime256v1"), std::string::npos);
    EXPECT_EQ(runCommand("openssl verify -CAfile " + c.rootCertificate + " -untrusted " + c.intermediateCertificate +
                         " " + c.serverCertificate, &output), 0) << output;

    PkiOptions expired;
    expired.serverExpired = true;
    auto d = make("d", expired);
    // The verify must fail, and the text it printed must give expiry as the cause.
    EXPECT_NE(runCommand("openssl verify -CAfile " + d.rootCertificate + " -untrusted " + d.intermediateCertificate +
                         " " + d.serverCertificate, &output), 0);
    EXPECT_NE(output.find("expired"), std::string::npos) << output;
}

}  // namespace
