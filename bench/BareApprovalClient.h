#pragma once

// The bare side of the approval benchmark: a client of the remote-authorisation service made of
// libcurl and OpenSSL alone, with its own device key and certificate, its own push token and long
// poll, and one kept connection for the calls. The equal-work side is the same client making
// every call and wait the app makes on the road as well (Work::Equal, Work::EqualWithPerson).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include "bench/BenchSupport.h"
#include "bench/DisplayPerson.h"
#include "platform/foundation/OpenSSLHandles.h"
#include "platform/net/CurlHandles.h"

namespace orvella_bench::approval {

namespace curl = platform::net::curl;
namespace ossl = platform::ossl;
using json = nlohmann::json;

// The SDK's client credentials, as the service and the app of the benchmark are configured.
inline constexpr const char* kSdkClientId = "Xkikyd-Lmiupw";
inline constexpr const char* kSdkSecret = "bench-sdk-secret";

// ---- text helpers of the bare client (OpenSSL's Base64) ------------------------------------------

inline std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

inline std::optional<std::string> unbase64(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    std::size_t size = static_cast<std::size_t>(n);
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
    out.resize(size);
    return out;
}

// ---- the bare client ------------------------------------------------------------------------------

// What a round of the bare client does beyond the bare protocol:
//   Bare             nothing;
//   Equal            the calls the app makes on this road;
//   EqualWithPerson  those calls and, through the display, the person's waits the app has on
//                    this road: the request shown, the tap on AUTHORISE and the key prompt's
//                    Allow before it signs.
enum class Work { Bare, Equal, EqualWithPerson };

// Shows the request's text to the person and returns once the person has tapped AUTHORISE and
// allowed the key's use (false, with the reason, when not).
using PersonWaits = std::function<bool(const std::string& displayText, std::string& why)>;

struct RoundResult {
    bool done = false;
    std::string failure;
    Clock::time_point arrival, accepted;
    std::string transactionId;
};

// A client of the service made of libcurl and OpenSSL: its own device key and certificate, its
// own push token and long poll (on a connection of its own), and one kept connection for the
// calls. A round starts when a push arrives on the poll.
class BareClient {
public:
    BareClient(std::string base, std::string caFile, std::string userId)
        : base_(std::move(base)), userId_(std::move(userId)), api_(caFile), push_(caFile) {}

    ~BareClient() { stop(); }

    // Outside every clock: the device key, its registration with a certificate request, the
    // push token's registration, and the push channel.
    bool start(const std::string& userToken, std::string& why) {
        userToken_ = userToken;
        key_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        if (!key_) return fail(why, "no EC key");
        deviceId_ = randomHex(16);
        pushToken_ = randomHex(32);
        auto csr = certificateRequest();
        if (!csr) return fail(why, "no certificate request");
        json registration{{"csr", base64(*csr)},
                          {"device", {{"device_id", deviceId_}, {"device_name", "bare bench client"}, {"os_type", "IOS"}}}};
        auto r = api_.call("POST", base_ + "/v1/authorization/certificate", userHeaders("application/json"), registration.dump(), why);
        if (!r || r->status != 200) return fail(why, "device registration: " + (r ? std::to_string(r->status) + " " + r->body : why));
        json token{{"device_token", pushToken_}, {"os_type", "IOS"}};
        r = api_.call("POST", base_ + "/v1/authorization/push/notification", userHeaders("application/json"), token.dump(), why);
        if (!r || (r->status != 200 && r->status != 201))
            return fail(why, "push token: " + (r ? std::to_string(r->status) + " " + r->body : why));
        poller_ = std::thread([this] { poll(); });
        return true;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        push_.abort();
        if (poller_.joinable()) poller_.join();
    }

    // Arms the next round: the next push that arrives starts it.
    void arm(Work work) {
        std::lock_guard lock(mutex_);
        work_ = work;
        result_ = RoundResult{};
    }

    // For rounds of Work::EqualWithPerson.
    void setPersonWaits(PersonWaits waits) {
        std::lock_guard lock(mutex_);
        personWaits_ = std::move(waits);
    }

    // Whether the armed round has ended.
    bool finished() {
        std::lock_guard lock(mutex_);
        return result_.done;
    }

    // Waits for the armed round's end.
    RoundResult wait(double seconds) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return result_.done || stopping_; });
        RoundResult r = result_;
        if (!r.done && r.failure.empty()) r.failure = "no push arrived";
        return r;
    }

    const std::string& deviceId() const { return deviceId_; }

private:
    static bool fail(std::string& why, const std::string& text) {
        why = text;
        return false;
    }

    std::optional<std::string> certificateRequest() {
        ossl::X509Req req(X509_REQ_new());
        if (!req) return std::nullopt;
        X509_NAME* name = X509_REQ_get_subject_name(req.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(userId_.c_str()), -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "serialNumber", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(deviceId_.c_str()),
                                   -1, -1, 0);
        X509_REQ_set_pubkey(req.get(), key_.get());
        if (X509_REQ_sign(req.get(), key_.get(), EVP_sha256()) <= 0) return std::nullopt;
        unsigned char* der = nullptr;
        const int n = i2d_X509_REQ(req.get(), &der);
        if (n <= 0) return std::nullopt;
        std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
        OPENSSL_free(der);
        return out;
    }

    std::vector<std::string> userHeaders(const char* contentType = nullptr) const {
        std::vector<std::string> h{"Accept: application/json", "Authorization: Bearer " + userToken_};
        if (contentType) h.push_back(std::string("Content-Type: ") + contentType);
        return h;
    }

    // The push channel: long polls that acknowledge what was handled; each push that arrives
    // is handled on this thread, with the calls on the other connection.
    void poll() {
        std::int64_t ack = 0;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            std::string why;
            auto r = push_.call("GET", base_ + "/push/v1/poll?ack=" + std::to_string(ack) + "&wait=25",
                                {"Accept: application/json", "X-Push-Token: " + pushToken_}, "", why, 40000);
            const auto arrival = Clock::now();
            if (!r || r->status != 200) {
                std::unique_lock lock(mutex_);
                if (changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopping_; })) return;
                continue;
            }
            json reply = json::parse(r->body, nullptr, false);
            std::int64_t highest = ack;
            if (reply.is_object() && reply.contains("messages") && reply["messages"].is_array())
                for (const auto& m : reply["messages"])
                    if (m.is_object() && m.contains("sequence") && m["sequence"].is_number_integer())
                        highest = std::max(highest, m["sequence"].get<std::int64_t>());
            if (highest == ack) continue;
            ack = highest;
            Work work;
            {
                std::lock_guard lock(mutex_);
                work = work_;
            }
            RoundResult result = approve(work, arrival);
            {
                std::lock_guard lock(mutex_);
                result_ = result;
            }
            changed_.notify_all();
        }
    }

    RoundResult approve(Work work, Clock::time_point arrival) {
        RoundResult r;
        r.arrival = arrival;
        std::string why;
        if (work != Work::Bare && !entryCalls(why)) {
            r.failure = why;
            r.done = true;
            return r;
        }
        auto pending = api_.call("GET", base_ + "/v1/authorization/request", userHeaders(), "", why);
        json record = pending && pending->status == 200 ? json::parse(pending->body, nullptr, false) : json();
        if (!record.is_object() || !record.contains("request") || !record["request"].is_string() ||
            !record.contains("transaction_id")) {
            r.failure = "pending fetch: " + (pending ? std::to_string(pending->status) + " " + pending->body : why);
            r.done = true;
            return r;
        }
        r.transactionId = record["transaction_id"].is_string() ? record["transaction_id"].get<std::string>()
                                                               : std::to_string(record["transaction_id"].get<std::int64_t>());
        auto xml = unbase64(record["request"].get<std::string>());
        if (work == Work::EqualWithPerson) {
            PersonWaits waits;
            {
                std::lock_guard lock(mutex_);
                waits = personWaits_;
            }
            if (!xml || !waits || !waits(displayTextOf(*xml), why)) {
                r.failure = "the person: " + (why.empty() ? std::string("no approval") : why);
                r.done = true;
                return r;
            }
        }
        std::optional<std::string> signedXml = xml ? sign(*xml) : std::nullopt;
        if (!signedXml) {
            r.failure = "could not sign the request";
            r.done = true;
            return r;
        }
        json body{{"request", base64(*signedXml)}};
        auto put = api_.call("PUT", base_ + "/v1/authorization/request/" + r.transactionId, userHeaders("application/json"),
                             body.dump(), why);
        r.accepted = Clock::now();
        if (!put || put->status != 200) r.failure = "signed result: " + (put ? std::to_string(put->status) + " " + put->body : why);
        r.done = true;
        return r;
    }

    // The calls the entry flow makes before the pending fetch: the client token, the service's
    // version and the device list (this device must be on it).
    bool entryCalls(std::string& why) {
        auto grant = api_.call("POST", base_ + "/v1/authenticate",
                               {"Accept: application/json", "Content-Type: application/x-www-form-urlencoded"},
                               std::string("client_id=") + kSdkClientId + "&client_secret=" + kSdkSecret +
                                   "&grant_type=client_credentials",
                               why);
        json token = grant && grant->status == 200 ? json::parse(grant->body, nullptr, false) : json();
        if (!token.is_object() || !token.contains("access_token") || !token["access_token"].is_string())
            return fail(why, "client token: " + (grant ? std::to_string(grant->status) : why));
        const std::vector<std::string> client{"Accept: application/json", "Authorization: Bearer " + token["access_token"].get<std::string>()};
        auto about = api_.call("GET", base_ + "/v1/about", client, "", why);
        if (!about || about->status != 200 || !json::parse(about->body, nullptr, false).is_object())
            return fail(why, "service version: " + (about ? std::to_string(about->status) : why));
        auto devices = api_.call("GET", base_ + "/v1/authorization/devices?user_id=" + userId_, client, "", why);
        json list = devices && devices->status == 200 ? json::parse(devices->body, nullptr, false) : json();
        if (!list.is_array()) return fail(why, "device list: " + (devices ? std::to_string(devices->status) : why));
        for (const auto& d : list)
            if (d.is_object() && d.value("device_id", "") == deviceId_) return true;
        return fail(why, "this device is not on the device list");
    }

    // The text the request asks the person to approve (its requests' texts need no unescaping).
    static std::string displayTextOf(const std::string& xml) {
        const std::string open = "<DisplayText>", close = "</DisplayText>";
        const auto from = xml.find(open);
        const auto to = from == std::string::npos ? std::string::npos : xml.find(close, from);
        return to == std::string::npos ? std::string() : xml.substr(from + open.size(), to - from - open.size());
    }

    // DeviceID filled, the text hashed with SHA-256 and signed (ECDSA, DER), the signature in
    // Base64 lines of 64 in front of </AuthorisationData>.
    std::optional<std::string> sign(std::string xml) const {
        const std::string empty = "<DeviceID/>";
        if (auto at = xml.find(empty); at != std::string::npos) xml.replace(at, empty.size(), "<DeviceID>" + deviceId_ + "</DeviceID>");
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned digestSize = 0;
        if (EVP_Digest(xml.data(), xml.size(), digest, &digestSize, EVP_sha256(), nullptr) != 1) return std::nullopt;
        ossl::PKeyCtx ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
        std::size_t size = 0;
        if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 || EVP_PKEY_sign(ctx.get(), nullptr, &size, digest, digestSize) <= 0)
            return std::nullopt;
        std::string signature(size, '\0');
        if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, digest, digestSize) <= 0)
            return std::nullopt;
        signature.resize(size);
        const std::string text = base64(signature);
        std::string lines;
        for (std::size_t i = 0; i < text.size(); i += 64) {
            if (i > 0) lines += "\r\n";
            lines += text.substr(i, 64);
        }
        const std::string close = "</AuthorisationData>";
        const auto at = xml.find(close);
        if (at == std::string::npos) return std::nullopt;
        xml.insert(at, "<Signature><DigestMethod>SHA256</DigestMethod><SignatureValue>" + lines + "</SignatureValue></Signature>");
        return xml;
    }

    std::string base_, userId_, userToken_, deviceId_, pushToken_;
    ossl::PKey key_;
    Connection api_, push_;
    std::thread poller_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    Work work_ = Work::Bare;
    PersonWaits personWaits_;
    RoundResult result_;
};

}  // namespace orvella_bench::approval
