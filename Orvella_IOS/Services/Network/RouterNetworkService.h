#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orvella_IOS/Services/Network/APIRequest.h"
#include "Orvella_IOS/Services/Network/BaseAPIFetcher.h"
#include "Orvella_IOS/Services/Network/Encodable.h"
#include "Orvella_IOS/Services/Network/RequestError.h"
#include "Orvella_IOS/Services/Network/Result.h"
#include "platform/foundation/Value.h"
#include "platform/net/HTTPRequest.h"
#include "platform/net/ServerTrust.h"

namespace orvella {

// Sends every request of the app: builds it from an APIRequest and a body record, sends it on a
// session of its own (its completion runs on that session's serial queue, never the main queue)
// and hands the outcome to the fetcher's reply handling.
//
// Pinning: inside the TLS handshake, after the standard evaluation (the configured anchors,
// validity dates and the host name), the certificate at index 2 of the evaluated chain (the root
// anchor for a leaf-intermediate-root chain, also when the server did not send it) must carry an
// RSA-2048 key whose pin is one of the configured two: the fixed 24-byte SubjectPublicKeyInfo
// header followed by the key's PKCS#1 form, SHA-256, Base64. A shorter chain, another key type
// or size, or any other digest refuses the connection before a byte of the request is sent; the
// request then fails in transport ("06").
class RouterNetworkService : public platform::foundation::Object {
public:
    using Completion = BaseAPIFetcher::Completion;
    using Headers = std::map<std::string, std::string>;

    // The cache policy that reloads while ignoring local cached data.
    static constexpr int kReloadIgnoringLocalCacheData = 1;
    static constexpr double kTimeoutInterval = 10;

    // A built request: what goes out, and its cache policy.
    struct URLRequest {
        platform::net::HTTPRequest http;
        int cachePolicy = kReloadIgnoringLocalCacheData;
    };

    // Takes the two accepted pins from the settings.
    RouterNetworkService();
    std::string className() const override { return "RouterNetworkService"; }

    // The id of the latest data task this service started; absent before the first.
    std::optional<std::uint64_t> task() const { return task_; }
    const std::vector<std::string>& hardcodedPublicKey() const { return hardcodedPublicKey_; }
    // 30 82 01 22 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 03 82 01 0F 00
    static const platform::foundation::Bytes& rsa2048Asn1Header();

    // Sends the request on a new session. The completion runs once: on the session's queue, or
    // at once on this thread with the transport failure when the request cannot be built (a
    // JSON body without a body record, a body that does not encode). Main thread.
    void request(const APIRequest& route, const Encodable* body, std::shared_ptr<const BaseAPIFetcher> fetcher,
                 bool isNimbrelResponse, Completion completion);

    // --- building ---
    static Result<URLRequest, RequestError> makeURLRequest(const APIRequest& route, const Encodable* body);
    // Sets each pair as a header value (a later one of the same name replaces an earlier one).
    static void setHeaders(const Headers& headers, platform::net::HTTPRequest& request);
    static std::optional<RequestError> encodeJSONBody(const Encodable& body, platform::net::HTTPRequest& request);
    static std::optional<RequestError> encodeFormDataBody(const Encodable* body, platform::net::HTTPRequest& request);
    // For each member ("--" boundary CRLF, Content-Disposition with the name in double quotes
    // CRLF CRLF, the value's text CRLF), then "--" boundary "--" CRLF.
    static platform::foundation::Bytes createMultipartBody(const std::optional<platform::foundation::Value>& parameters,
                                                           const std::string& boundary);

    // --- trust ---
    // The pin check above, on a chain the standard evaluation has accepted.
    bool evaluateServerTrust(const platform::net::ServerTrust& trust) const;
    static platform::foundation::Bytes sha256(const platform::foundation::Bytes& data);
    // Base64 of the SHA-256 of rsa2048Asn1Header() followed by a key's external representation.
    static std::string pin(const platform::foundation::Bytes& keyExternalRepresentation);

private:
    std::optional<std::uint64_t> task_;
    std::vector<std::string> hardcodedPublicKey_;
};

}  // namespace orvella
