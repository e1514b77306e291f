/*
 * Builds an HTTP request from a route and an optional body record, then sends it and passes the
 * outcome to the fetcher. Building sets the URL, the fixed timeout, the method and the route's
 * headers, then encodes the body as JSON or multipart form data. A build failure is reported at
 * once with its RequestError text. Otherwise each send gets a new serial queue that receives the
 * response, and a TLS trust callback that checks the server's third certificate against the
 * configured pins.
 */
#include "Orvella_IOS/Services/Network/RouterNetworkService.h"

#include <cctype>

#include <openssl/evp.h>

#include "Orvella_IOS/Services/State/AppSettings.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/UUID.h"
#include "platform/net/HTTPClient.h"
#include "platform/security/SecCertificate.h"

namespace orvella {

using platform::foundation::Bytes;
using platform::foundation::Value;
namespace net = platform::net;

namespace {

// Copies the text's bytes as they are, without a terminator.
void append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

bool isHTTPS(const std::string& url) {
    if (url.size() < 8) return false;
    std::string scheme = url.substr(0, 8);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "https://";
}

// Absent when the encoded value cannot be serialised to JSON text.
std::optional<std::string> jsonText(const Encodable& body) {
    return platform::foundation::JSONSerialization::stringWithJSONObject(body.encoded());
}

}  // namespace

RouterNetworkService::RouterNetworkService() : hardcodedPublicKey_(AppSettings::publicKeyPins()) {}

const Bytes& RouterNetworkService::rsa2048Asn1Header() {
    static const Bytes header{0x30, 0x82, 0x01, 0x22, 0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                              0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00, 0x03, 0x82, 0x01, 0x0F, 0x00};
    return header;
}

// ---- building -------------------------------------------------------------------------------

void RouterNetworkService::setHeaders(const Headers& headers, net::HTTPRequest& request) {
    for (const auto& [name, value] : headers) request.headers.set(name, value);
}

std::optional<RequestError> RouterNetworkService::encodeJSONBody(const Encodable& body, net::HTTPRequest& request) {
    auto text = jsonText(body);
    // On failure the request body is left untouched.
    if (!text) return RequestError::encoding;
    request.body.assign(text->begin(), text->end());
    // setHeaders runs first in makeURLRequest, so a Content-Type given by the route wins over this
    // default.
    if (!request.headers.contains("Content-Type")) request.headers.set("Content-Type", "application/json");
    return std::nullopt;
}

std::optional<RequestError> RouterNetworkService::encodeFormDataBody(const Encodable* body, net::HTTPRequest& request) {
    // A fresh boundary for each request, which makes a clash with the part contents unlikely.
    const std::string boundary = "Boundary-" + platform::foundation::UUID::uuidString();
    std::optional<Value> parameters;
    if (body) {
        auto text = jsonText(*body);
        if (!text) return RequestError::encoding;
        // The encoded text is parsed back so that the parts are built from a dictionary of plain
        // JSON values.
        auto parsed = platform::foundation::JSONSerialization::JSONObjectWithData(*text, true);
        if (!parsed) return RequestError::encoding;
        // A non-object encoding is dropped, as is a null body: the body then holds only the
        // closing delimiter.
        if (parsed->isDictionary()) parameters = std::move(parsed);
    }
    request.body = createMultipartBody(parameters, boundary);
    if (!request.headers.contains("Content-Type"))
        request.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    return std::nullopt;
}

Bytes RouterNetworkService::createMultipartBody(const std::optional<Value>& parameters, const std::string& boundary) {
    Bytes body;
    // Without parameters, the body is only the closing line, for example "--Boundary-X--\r\n".
    if (parameters && parameters->isDictionary()) {
        for (const auto& [key, value] : parameters->dictionary()) {
            append(body, "--" + boundary + "\r\n");
            append(body, "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n");
            // An absent value sends an empty part. Any other value sends its description text,
            // followed by CRLF.
            append(body, (value.isAbsent() ? std::string() : value.description()) + "\r\n");
        }
    }
    append(body, "--" + boundary + "--\r\n");
    return body;
}

Result<RouterNetworkService::URLRequest, RequestError> RouterNetworkService::makeURLRequest(const APIRequest& route,
                                                                                            const Encodable* body) {
    URLRequest built;
    // The URL is taken as given; the scheme is checked only when sending.
    built.http.url = route.url;
    built.http.timeoutInterval = kTimeoutInterval;
    built.http.method = rawValue(route.httpMethod);
    if (route.httpHeaders) setHeaders(*route.httpHeaders, built.http);
    std::optional<RequestError> failure;
    if (route.httpBody == HTTPBody::json) {
        // A JSON route needs a body record. A form-data route accepts a null one and sends an
        // empty multipart body.
        failure = body ? encodeJSONBody(*body, built.http) : std::optional<RequestError>(RequestError::bodyParameters);
    } else if (route.httpBody == HTTPBody::formData) {
        failure = encodeFormDataBody(body, built.http);
    }
    if (failure) return Result<URLRequest, RequestError>::failure(*failure);
    return Result<URLRequest, RequestError>::success(std::move(built));
}

void RouterNetworkService::request(const APIRequest& route, const Encodable* body,
                                   std::shared_ptr<const BaseAPIFetcher> fetcher, bool isNimbrelResponse,
                                   Completion completion) {
    auto built = makeURLRequest(route, body);
    if (built.isFailure()) {
        // Synchronous failure, with no data and no response, and the RequestError's raw text as
        // the error.
        fetcher->handleResponse(std::nullopt, std::nullopt, rawValue(built.error()), isNimbrelResponse, completion);
        return;
    }
    // A session of its own: its serial queue receives the outcome, and lives until then.
    std::shared_ptr<platform::foundation::DispatchQueue> session =
        platform::foundation::DispatchQueue::serial("RouterNetworkService.session");
    net::TLSOptions tls;
    // shared_from_this requires the service to be owned by a shared_ptr. Capturing it keeps the
    // service alive for trust evaluation during the send.
    auto self = std::static_pointer_cast<const RouterNetworkService>(shared_from_this());
    tls.trustEvaluator = [self](const net::ServerTrust& trust) { return self->evaluateServerTrust(trust); };
    auto deliver = [session, fetcher = std::move(fetcher), isNimbrelResponse,
                    completion = std::move(completion)](const net::HTTPResponse& response) {
        // A transport failure, including a refused pin, reaches the fetcher as its description
        // text only.
        if (response.error) {
            fetcher->handleResponse(std::nullopt, std::nullopt, response.error->description, isNimbrelResponse,
                                    completion);
            return;
        }
        // The body and response are passed whatever the HTTP status, so the fetcher decides what a
        // status means.
        fetcher->handleResponse(response.body, response, std::nullopt, isNimbrelResponse, completion);
    };
    // Only a TLS connection can be pinned: a plain-text address fails in transport, on the
    // session's queue like any other transport failure.
    if (!isHTTPS(route.url)) {
        net::HTTPResponse refused;
        refused.error = net::NetError{net::NetError::Code::SecureConnectionFailed, "The address is not an https address."};
        // Posted to the queue rather than called here, so this failure also arrives on the
        // session's queue.
        session->async([deliver = std::move(deliver), refused] { deliver(refused); });
        return;
    }
    // Each call overwrites task_, so it tracks only the most recent send.
    task_ = net::HTTPClient::shared().send(std::move(built.value().http), std::move(deliver), session.get(), std::move(tls));
}

// ---- trust ----------------------------------------------------------------------------------

Bytes RouterNetworkService::sha256(const Bytes& data) {
    // The buffer is sized for the largest digest, then trimmed to the length written (32 bytes for
    // SHA-256). Failure returns empty bytes.
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return {};
    digest.resize(length);
    return digest;
}

std::string RouterNetworkService::pin(const Bytes& keyExternalRepresentation) {
    // The fixed header is prepended so that the key's bare form hashes as a full key-info
    // structure.
    Bytes keyInfo = rsa2048Asn1Header();
    keyInfo.insert(keyInfo.end(), keyExternalRepresentation.begin(), keyExternalRepresentation.end());
    return platform::foundation::Base64::encode(sha256(keyInfo));
}

bool RouterNetworkService::evaluateServerTrust(const net::ServerTrust& trust) const {
    namespace sec = platform::security;
    // A chain of fewer than three certificates is refused, since index 2 is the one checked.
    if (trust.certificateChain.size() < 3) return false;
    auto certificate = sec::SecCertificateCreateWithData(trust.certificateChain[2]);
    // Each extraction step that fails refuses the connection.
    if (!certificate) return false;
    auto key = sec::SecCertificateCopyKey(certificate);
    if (!key) return false;
    auto external = sec::SecKeyCopyExternalRepresentation(key);
    if (!external) return false;
    const std::string digest = pin(*external);
    // Exact text comparison against each configured pin; a match on any one accepts the chain.
    for (const auto& accepted : hardcodedPublicKey_)
        if (digest == accepted) return true;
    return false;
}

}  // namespace orvella
