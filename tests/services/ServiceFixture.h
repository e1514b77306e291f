#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include "platform/net/HTTPResponse.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/RemoteAuthService.h"
#include "support/TestEnvironment.h"
#include "platform/foundation/OpenSSLHandles.h"

namespace services_test {

constexpr const char* kSdkClientId = "Xkikyd-Lmiupw";
constexpr const char* kSdkSecret = "sdk-secret-for-tests";
constexpr const char* kHostClientId = "orvella-host";
constexpr const char* kHostSecret = "host-secret-for-tests";
constexpr const char* kAdminSecret = "admin-secret-for-tests";

using KeyPtr = platform::ossl::PKey;

// Keys, certificate requests and signatures made directly with OpenSSL, the way the device's
// key library makes them.
KeyPtr makeRsaKey(unsigned bits = 2048);
KeyPtr makeEcKey(const char* curve);  // "P-256", "P-384", "P-521"
platform::foundation::Bytes makeCsr(EVP_PKEY* key, const std::string& commonName);
platform::foundation::Bytes digestOf(const std::string& algorithm, const std::string& text);
// RSA: DigestInfo for SHA256/384/512, the bare digest for any other name; EC: ECDSA (DER).
platform::foundation::Bytes deviceSign(EVP_PKEY* key, const std::string& algorithm, const platform::foundation::Bytes& digest);
// Base64 in lines of 64 characters joined by CR LF.
std::string base64Lines(const platform::foundation::Bytes& bytes);
// The signed XML as the device builds it for the service's own requests: the empty DeviceID
// filled, then the Signature element in front of the first "</AuthorisationData>".
std::string withDeviceId(const std::string& xml, const std::string& deviceId);
std::string insertSignature(const std::string& xml, const std::string& algorithm, const std::string& signatureValue);

// The backlog of this process's listening socket on the port, as the kernel reports it; -1 when
// none listens there.
int listenBacklog(int port);
// The backlog a server in this process takes when none is configured: as many connections as the
// process has descriptors for, cut by the kernel to net.core.somaxconn.
int takenConnectionsBacklog();

// This process's resident memory in bytes (/proc/self/statm).
// Whole replies (head and a body of its Content-Length) read from a TLS connection, until
// `count` came, or, when `ended` is given, until the connection ended: whether it ended (rather
// than failed or timed out) after them.
std::vector<std::string> readReplies(SSL* ssl, std::size_t count, bool* ended = nullptr);

std::size_t residentBytes();

// A code that is not `code`: its last digit moved on by one (a 9 becomes 0).
std::string wrongCode(std::string code);

// A fresh environment with the service running on a fresh PKI, two users configured:
// "alice" (SMS and e-mail codes, RSA 2048) and "bob" (EC 256, secure element, QR code). The
// service keeps its sent messages in `dataDir`.
class ServiceTest : public orvella::testing::FreshTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Stops the service and starts a new one whose configuration has these members (a JSON
    // object) on top of the usual ones.
    void restartWith(const std::string& extraConfiguration);

    struct Reply {
        long status = 0;
        nlohmann::json body;  // null when the body is not JSON
        platform::net::HTTPResponse response;
    };
    Reply call(const std::string& method, const std::string& path, const std::string& bearer = {},
               const std::string& body = {}, const std::string& contentType = "application/json",
               std::map<std::string, std::string> headers = {});
    Reply grant(const std::map<std::string, std::string>& fields);
    std::string clientToken();
    std::string userToken(const std::string& userId);
    // Registers a device for the user with the key; returns the reply.
    Reply registerDevice(const std::string& userToken, const std::string& deviceId, EVP_PKEY* key);

    orvella::testing::TempDir pkiDir;
    orvella::testing::TempDir dataDir;
    services::pki::PkiFiles pki;
    std::unique_ptr<services::remote_auth::RemoteAuthService> service;
};

}  // namespace services_test
