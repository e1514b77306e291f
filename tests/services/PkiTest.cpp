#include <sys/stat.h>

#include <gtest/gtest.h>

#include "services/pki/TestPki.h"
#include "support/TestEnvironment.h"

using orvella::testing::runCommand;
using orvella::testing::TempDir;
using services::pki::TestPki;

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
    EXPECT_NE(runCommand("openssl verify -CAfile " + first->rootCertificate + " -untrusted " +
                             second->intermediateCertificate + " " + second->serverCertificate, &output), 0);
    std::string before;
    ASSERT_EQ(runCommand("cat " + first->serverCertificate, &before), 0);
    ASSERT_TRUE(TestPki::ensure(a.path()));
    std::string after;
    ASSERT_EQ(runCommand("cat " + first->serverCertificate, &after), 0);
    EXPECT_EQ(before, after);
}
