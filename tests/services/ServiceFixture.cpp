/*
 * Helpers for the remote-authorisation service tests: OpenSSL keys, CSRs, digests and signatures
 * that stand in for a device, small edits to authorisation XML, and readings from /proc of the
 * kernel's view of sockets and memory. ServiceTest ties these together. SetUp generates a test PKI
 * and points the shared HTTP client's CA file at its root, so the client trusts the service. It
 * then calls restartWith, which builds a RemoteAuthService from the base configuration merged with
 * a test's extras. Each call sends through the shared client and pumps the environment until the
 * reply arrives, so every request completes before the test goes on.
 */
#include "ServiceFixture.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <openssl/core_names.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/Settings.h"
#include "platform/net/FormEncoder.h"
#include "platform/net/HTTPClient.h"

namespace services_test {

using platform::foundation::Base64;
using platform::foundation::Bytes;
using platform::foundation::Value;
using namespace services::remote_auth;

// The key size is passed through as size_t. The returned KeyPtr owns the key, which is null if
// generation fails.
KeyPtr makeRsaKey(unsigned bits) { return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits))); }

KeyPtr makeEcKey(const char* curve) { return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve)); }

// Builds a request whose subject holds only the CN, carries the key's public half and is signed
// with SHA-256. It is DER-encoded in two passes: the first i2d call only measures, and the second
// writes while advancing p.
Bytes makeCsr(EVP_PKEY* key, const std::string& commonName) {
    X509_REQ* req = X509_REQ_new();
    X509_NAME* name = X509_REQ_get_subject_name(req);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_REQ_set_pubkey(req, key);
    X509_REQ_sign(req, key, EVP_sha256());
    int len = i2d_X509_REQ(req, nullptr);
    Bytes out(static_cast<std::size_t>(len));
    unsigned char* p = out.data();
    i2d_X509_REQ(req, &p);
    X509_REQ_free(req);
    return out;
}

// The backlog of the process's listening socket on the port, as the kernel reports it.
int listenBacklog(int port) {
    // Walks the process's own descriptors. Names such as "." parse to 0 and, like stdio, are
    // skipped by the fd <= 2 test.
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    int backlog = -1;
    while (dirent* e = ::readdir(dir)) {
        int fd = std::atoi(e->d_name);
        int listening = 0;
        socklen_t length = sizeof listening;
        sockaddr_in address{};
        socklen_t addressLength = sizeof address;
        // Only a listening IPv4 socket bound to the given port gets past this test.
        if (fd <= 2 || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != port)
            continue;
        tcp_info info{};
        socklen_t infoLength = sizeof info;
        // For a listening socket the kernel reports its backlog in this field.
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) == 0) backlog = static_cast<int>(info.tcpi_sacked);
    }
    ::closedir(dir);
    // This is -1 when the directory can't be opened or no socket matches. If several match, the
    // last one read wins.
    return backlog;
}

// The smallest of the soft open-file limit, 65535 and somaxconn. For example, a limit of 1024 with
// somaxconn 4096 gives 1024. If somaxconn can't be read, most stays 0 and so does the result.
int takenConnectionsBacklog() {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    int most = 0;
    std::ifstream("/proc/sys/net/core/somaxconn") >> most;
    return static_cast<int>(std::min<rlim_t>({files.rlim_cur, 65535, static_cast<rlim_t>(most)}));
}

// Splits HTTP replies off the TLS stream by the blank line after the head plus Content-Length. The
// header name is matched case-sensitively, and a reply without it is taken as having no body.
std::vector<std::string> readReplies(SSL* ssl, std::size_t count, bool* ended) {
    std::vector<std::string> replies;
    std::string in;
    char buffer[4096];
    bool end = false;
    for (;;) {
        const std::size_t headEnd = in.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            std::size_t length = 0;
            const std::size_t field = in.substr(0, headEnd).find("Content-Length: ");
            if (field != std::string::npos) length = std::strtoull(in.c_str() + field + 16, nullptr, 10);
            if (in.size() >= headEnd + 4 + length) {
                replies.push_back(in.substr(0, headEnd + 4 + length));
                in.erase(0, headEnd + 4 + length);
                // Without ended the loop stops as soon as count replies are in. With it, reading
                // goes on until the stream ends, so the caller learns whether the server closed.
                if (replies.size() == count && !ended) break;
                continue;
            }
        }
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) {
            // A clean close, either a zero return or a close_notify, counts as an end. Any other
            // error stops reading without one.
            end = n == 0 || SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
            break;
        }
        in.append(buffer, static_cast<std::size_t>(n));
    }
    // An end counts only if no partial reply was left over.
    if (ended) *ended = end && in.empty();
    return replies;
}

// The second statm field is resident pages. For example, 3000 pages with 4096-byte pages give
// 12,288,000 bytes.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Changes only the last character, counting 9 round to 0: "123459" becomes "123450" and "1234"
// becomes "1235". code must not be empty.
std::string wrongCode(std::string code) {
    code.back() = code.back() == '9' ? '0' : static_cast<char>(code.back() + 1);
    return code;
}

namespace {
// Any name other than these three falls back to SHA-256.
const EVP_MD* md(const std::string& algorithm) {
    if (algorithm == "SHA1") return EVP_sha1();
    if (algorithm == "SHA384") return EVP_sha384();
    if (algorithm == "SHA512") return EVP_sha512();
    return EVP_sha256();
}
}  // namespace

// The buffer is sized for the largest digest and then cut to the real length, 32 bytes for SHA256
// and 20 for SHA1.
Bytes digestOf(const std::string& algorithm, const std::string& text) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned len = 0;
    EVP_Digest(text.data(), text.size(), out.data(), &len, md(algorithm), nullptr);
    out.resize(len);
    return out;
}

// Signs a digest that has already been computed. For RSA with SHA256, SHA384 or SHA512, setting
// the signature md makes PKCS#1 v1.5 wrap the digest in its DigestInfo. With SHA1 no md is set, so
// the bare digest is padded. EC keys give ECDSA over the digest.
Bytes deviceSign(EVP_PKEY* key, const std::string& algorithm, const Bytes& digest) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_sign_init(ctx);
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        if (algorithm == "SHA256" || algorithm == "SHA384" || algorithm == "SHA512")
            EVP_PKEY_CTX_set_signature_md(ctx, md(algorithm));
    }
    size_t len = 0;
    // This first call only reports the largest length. The second call may write fewer bytes,
    // which matters for ECDSA, so the buffer is resized to len. A failed signing returns empty
    // bytes.
    EVP_PKEY_sign(ctx, nullptr, &len, digest.data(), digest.size());
    Bytes sig(len);
    if (EVP_PKEY_sign(ctx, sig.data(), &len, digest.data(), digest.size()) != 1) len = 0;
    sig.resize(len);
    EVP_PKEY_CTX_free(ctx);
    return sig;
}

// Breaks the Base64 text into 64-character lines joined by CRLF, with no trailing break. For
// example, 100 characters become 64, CRLF, then 36.
std::string base64Lines(const Bytes& bytes) {
    std::string flat = Base64::encode(bytes), out;
    for (std::size_t i = 0; i < flat.size(); i += 64) {
        if (i) out += "\r\n";
        out += flat.substr(i, 64);
    }
    return out;
}

// Only the first empty DeviceID element is filled in. The XML comes back unchanged if there is
// none.
std::string withDeviceId(const std::string& xml, const std::string& deviceId) {
    std::string out = xml;
    const std::string empty = "<DeviceID/>";
    std::size_t pos = out.find(empty);
    if (pos != std::string::npos) out.replace(pos, empty.size(), "<DeviceID>" + deviceId + "</DeviceID>");
    return out;
}

// The Signature element goes just before the first closing AuthorisationData tag. Without that tag
// the XML is returned as given.
std::string insertSignature(const std::string& xml, const std::string& algorithm, const std::string& value) {
    const std::string anchor = "</AuthorisationData>";
    const std::size_t found = xml.find(anchor);
    if (found == std::string::npos) return xml;
    return xml.substr(0, found) + "<Signature><DigestMethod>" + algorithm + "</DigestMethod><SignatureValue>" + value +
           "</SignatureValue></Signature>" + xml.substr(found);
}

namespace {
// Base configuration for every test. The two users deliberately differ in how fields are typed: a
// numeric versus a string key size, and a boolean versus a null biometric flag.
const char* kConfiguration = R"({
    "sdk_client_secret": "sdk-secret-for-tests",
    "host_client_id": "orvella-host", "host_client_secret": "host-secret-for-tests",
    "admin_secret": "admin-secret-for-tests",
    "users": [
      {"user_id": "alice", "name": "Alice", "email": "alice@example.test", "phone": "+84 900 000 001",
       "auth_type": "SMS_EMAIL_OTP", "device_key_type": "RSA", "device_key_size": 2048,
       "secure_element_required": false, "biometric_required": true},
      {"user_id": "bob", "email": "bob@example.test", "phone": "+84 900 000 002", "auth_type": "QR_CODE",
       "device_key_type": "EC", "device_key_size": "256", "secure_element_required": true,
       "biometric_required": null}
    ]})";
}  // namespace

void ServiceTest::SetUp() {
    auto files = services::pki::TestPki::generate(pkiDir.path());
    ASSERT_TRUE(files);
    pki = *files;
    platform::foundation::Settings::shared().set("net.ca_file", pki.rootCertificate);
    restartWith("{}");
}

// The old service is stopped before its replacement starts. Extras must be a JSON object, and each
// top-level key replaces the base entry whole. The new service reuses the same PKI and data
// directory.
void ServiceTest::restartWith(const std::string& extraConfiguration) {
    if (service) service->stop();
    auto config = platform::foundation::JSONSerialization::JSONObjectWithData(kConfiguration);
    auto extra = platform::foundation::JSONSerialization::JSONObjectWithData(extraConfiguration);
    ASSERT_TRUE(config && extra && extra->isDictionary());
    for (const auto& [key, value] : extra->dictionary()) config->set(key, value);
    ServiceOptions options;
    options.pkiDirectory = pki.directory;
    options.dataDirectory = dataDir.path();
    options.configuration = *config;
    service = std::make_unique<RemoteAuthService>(options);
    EXPECT_TRUE(service->configurationProblems().empty());
    std::string error;
    ASSERT_TRUE(service->start(&error)) << error;
}

void ServiceTest::TearDown() {
    if (service) service->stop();
}

ServiceTest::Reply ServiceTest::call(const std::string& method, const std::string& path, const std::string& bearer,
                                     const std::string& body, const std::string& contentType,
                                     std::map<std::string, std::string> headers) {
    platform::net::HTTPRequest request;
    request.method = method;
    request.url = path.rfind("https://", 0) == 0 ? path : service->baseURL() + path;
    if (!bearer.empty()) request.headers.set("authorization", "Bearer " + bearer);
    if (!body.empty()) {
        request.headers.set("Content-Type", contentType);
        request.body = Bytes(body.begin(), body.end());
    }
    for (const auto& [k, v] : headers) request.headers.set(k, v);
    std::optional<platform::net::HTTPResponse> result;
    platform::net::HTTPClient::shared().send(request, [&](const platform::net::HTTPResponse& r) { result = r; });
    env.pump([&] { return result.has_value(); });
    Reply reply;
    if (!result) return reply;
    reply.response = *result;
    reply.status = result->statusCode;
    reply.body = nlohmann::json::parse(result->bodyText(), nullptr, false);
    if (reply.body.is_discarded()) reply.body = nullptr;
    return reply;
}

ServiceTest::Reply ServiceTest::grant(const std::map<std::string, std::string>& fields) {
    platform::foundation::Dictionary d;
    for (const auto& [k, v] : fields) d[k] = v;
    // The fields go to the token endpoint form-encoded.
    return call("POST", "/v1/authenticate", "", platform::net::FormEncoder::encode(d), "application/x-www-form-urlencoded");
}

std::string ServiceTest::clientToken() {
    Reply r = grant({{"grant_type", "client_credentials"}, {"client_id", kSdkClientId}, {"client_secret", kSdkSecret}});
    // Any status other than 200 yields an empty token.
    return r.status == 200 ? r.body.value("access_token", "") : "";
}

// Tokens come straight from the service, without an HTTP round trip.
std::string ServiceTest::userToken(const std::string& userId) { return service->issueUserTokens(userId).accessToken; }

ServiceTest::Reply ServiceTest::registerDevice(const std::string& token, const std::string& deviceId, EVP_PKEY* key) {
    // The CSR's CN is always "alice", whichever token is used.
    nlohmann::json body{{"csr", Base64::encode(makeCsr(key, "alice"))},
                        {"device", {{"device_id", deviceId}, {"device_name", "Test phone"}, {"secure_element", true},
                                    {"biometric", false}}}};
    return call("POST", "/v1/authorization/certificate", token, body.dump(2));
}

}  // namespace services_test
