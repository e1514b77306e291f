#include "platform/net/HTTPClient.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ConfigurationEpoch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/SharedState.h"
#include "platform/foundation/Timer.h"
#include "platform/net/CurlHandles.h"
#include "platform/net/CurlOutcome.h"

namespace platform::net {

using foundation::Bytes;
using foundation::DispatchQueue;

namespace {

// How long the CA store read from a CA file is kept before the file is read again. A request
// naming another CA file never uses it: libcurl keys the kept store, its kept-alive connections
// and its TLS sessions on the file's name.
constexpr long kCaStoreSeconds = 60;
// Idle connections kept for reuse, whatever the number of requests under way.
constexpr long kKeptConnections = 32;
// Origins whose host is kept (see hostOf).
constexpr std::size_t kKeptOrigins = 64;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Two scans of the text (find_first_of would look each character up in the set instead).
bool hasLineBreak(const std::string& s) { return s.find('\r') != std::string::npos || s.find('\n') != std::string::npos; }

// The size of reply a request accepts when neither it nor the setting "net.max_reply_bytes" says.
constexpr std::size_t kDefaultMaxReplyBytes = std::size_t{16} << 20;

}  // namespace

// One request on its way.
struct Transfer {
    HTTPClient::TaskId id = 0;
    HTTPRequest request;
    HTTPClient::Completion completion;
    DispatchQueue* queue = nullptr;
    TLSOptions tls;
    std::string host;
    curl::Easy easy;
    curl::Slist headerList;
    HTTPResponse response;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    std::shared_ptr<foundation::Timer> timeoutTimer;
    // The reply's size limit (header fields and body each), what of it came so far, and whether
    // the limit ended the transfer.
    std::size_t maxReplyBytes = kDefaultMaxReplyBytes;
    std::size_t headerBytes = 0;
    bool replyTooLarge = false;
    // Set by the handshake of the connection this transfer opened, once the server sent anything
    // at the TLS layer (null while the transfer opened none).
    std::shared_ptr<std::atomic<bool>> serverSpokeTLS;
    // Counted in runningCount() (all but long polls).
    bool counted = true;
};

namespace {

// Keeps the body, up to the transfer's limit: a longer reply ends the transfer (libcurl then
// reports a write error). The body's buffer grows at most to the limit, never beyond it.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    Bytes& body = t->response.body;
    if (n > t->maxReplyBytes - std::min(body.size(), t->maxReplyBytes)) {
        t->replyTooLarge = true;
        return 0;
    }
    if (body.size() + n > body.capacity()) {
        // Doubling, but once past half the limit straight to the limit: one buffer near the
        // limit at most, never two.
        std::size_t capacity = std::max(body.size() + n, body.capacity() * 2);
        if (capacity > t->maxReplyBytes / 2) capacity = t->maxReplyBytes;
        body.reserve(capacity);
    }
    body.insert(body.end(), data, data + n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->headerBytes += n;
    if (t->headerBytes > t->maxReplyBytes) {
        t->replyTooLarge = true;
        return 0;
    }
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        // A new status line (an interim reply or a new reply): start over.
        t->response.headers = HTTPHeaders();
        t->response.body.clear();
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->response.headers.add(std::string(line.substr(0, colon)), std::string(value));
    return n;
}

// What the handshake of one connection checks: the host it was opened for and the evaluator of
// the request that opened it. Owned by the connection's SSL_CTX (as its extra data), so it lives
// exactly as long as the connection, however long that is kept alive after its request ended.
struct TrustCheck {
    std::string host;
    TrustEvaluator trustEvaluator;
    // Shared with the transfer that opened the connection (see Transfer::serverSpokeTLS).
    std::shared_ptr<std::atomic<bool>> serverSpoke;
};

// Every TLS message or record header the connection receives: the server has spoken.
void onTlsMessage(int writing, int, int, const void*, size_t, SSL*, void* arg) {
    if (!writing) static_cast<TrustCheck*>(arg)->serverSpoke->store(true, std::memory_order_relaxed);
}

void freeTrustCheck(void*, void* check, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<TrustCheck*>(check); }

int trustCheckIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freeTrustCheck);
    return index;
}

// Chain validation with the host name, then the request's trust evaluator (when it has one).
// Runs inside the handshake on the network thread. The host name is checked against the
// certificate's subject alternative names only: a certificate without them is not valid for
// any name, whatever its common name says.
int verifyServerTrust(X509_STORE_CTX* ctx, void* arg) {
    auto* t = static_cast<TrustCheck*>(arg);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    bool ip = t->host.find(':') != std::string::npos ||
              (!t->host.empty() && t->host.find_first_not_of("0123456789.") == std::string::npos);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    if (ip) X509_VERIFY_PARAM_set1_ip_asc(param, t->host.c_str());
    else X509_VERIFY_PARAM_set1_host(param, t->host.c_str(), t->host.size());
    int ok = X509_verify_cert(ctx);
    if (ok <= 0 || !t->trustEvaluator) return ok;
    ServerTrust trust;
    trust.host = t->host;
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
    for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
        X509* cert = sk_X509_value(chain, i);
        int len = i2d_X509(cert, nullptr);
        if (len <= 0) continue;
        Bytes der(static_cast<std::size_t>(len));
        unsigned char* p = der.data();
        i2d_X509(cert, &p);
        trust.certificateChain.push_back(std::move(der));
    }
    bool accepted = false;
    try {
        accepted = t->trustEvaluator(trust);
    } catch (...) {
        accepted = false;
    }
    if (!accepted) {
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    return 1;
}

// Runs for every new connection, before its handshake.
CURLcode onSslContext(CURL*, void* sslContext, void* user) {
    auto* t = static_cast<Transfer*>(user);
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    t->serverSpokeTLS = std::make_shared<std::atomic<bool>>(false);
    auto check = std::make_unique<TrustCheck>(TrustCheck{t->host, t->tls.trustEvaluator, t->serverSpokeTLS});
    const int index = trustCheckIndex();
    if (index < 0 || SSL_CTX_set_ex_data(ctx, index, check.get()) != 1) return CURLE_SSL_CONNECT_ERROR;
    SSL_CTX_set_msg_callback(ctx, onTlsMessage);
    SSL_CTX_set_msg_callback_arg(ctx, check.get());
    SSL_CTX_set_cert_verify_callback(ctx, verifyServerTrust, check.release());
    return CURLE_OK;
}

}  // namespace

// What the transfers of every multi handle share: the TLS sessions and resolved names (so that
// a new connection to a server resumes a session instead of a full handshake), and the count of
// requests whose completion has not begun to run. Used from the network thread and the main
// thread, hence the locks.
struct SharedCaches {
    SharedCaches() {
        globalInit();
        share.reset(curl_share_init());
        if (!share) return;
        curl_share_setopt(share.get(), CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(share.get(), CURLSHOPT_USERDATA, this);
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<SharedCaches*>(user)->locks[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<SharedCaches*>(user)->locks[index(data)].unlock(); }
    static std::size_t index(curl_lock_data data) {
        auto i = static_cast<std::size_t>(data);
        return i < kLocks ? i : 0;
    }

    static constexpr std::size_t kLocks = CURL_LOCK_DATA_LAST;
    std::array<std::mutex, kLocks> locks;
    curl::Share share;
    std::atomic<std::size_t> running{0};
};

// The transfers of one multi handle, whose connection cache keeps connections alive between
// requests to the same server. Driven by one thread at a time: whoever holds its owner's lock.
class TransferSet {
public:
    explicit TransferSet(std::shared_ptr<SharedCaches> caches) : caches_(std::move(caches)) {
        multi_.reset(curl_multi_init());
        curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, kKeptConnections);
    }

    // Drops what is still running, without completions.
    ~TransferSet() {
        for (auto& [e, t] : active_) {
            curl_multi_remove_handle(multi_.get(), e);
            if (t->timeoutTimer) t->timeoutTimer->invalidate();
        }
        active_.clear();
        idleHandles_.clear();
        multi_.reset();
    }

    // Prepares the transfer and adds it, or fails it at once.
    void add(std::unique_ptr<Transfer> t) {
        if (auto problem = prepare(*t)) {
            fail(std::move(t), *problem);
            return;
        }
        CURL* e = t->easy.get();
        if (curl_multi_add_handle(multi_.get(), e) != CURLM_OK) {
            fail(std::move(t), NetError(NetError::Code::Unknown));
            return;
        }
        byId_[t->id] = e;
        active_[e] = std::move(t);
        activeCount_.store(active_.size());
    }

    // Ends a transfer of this set with the error; does nothing for one it does not have.
    void cancel(HTTPClient::TaskId id, NetError::Code code) {
        auto it = byId_.find(id);
        if (it == byId_.end()) return;
        CURL* e = it->second;
        byId_.erase(it);
        curl_multi_remove_handle(multi_.get(), e);
        auto t = std::move(active_[e]);
        active_.erase(e);
        activeCount_.store(active_.size());
        fail(std::move(t), NetError(code));
    }

    // Moves every transfer on as far as it goes without waiting, and delivers those that ended:
    // at once, or, with `handOver` false, when handOverHeld() or a later perform() is called.
    void perform(bool handOver = true) {
        // Replies that end in one pass reach each queue as one item, so that the queue's thread
        // is woken once for them.
        batching_ = true;
        int stillRunning = 0;
        curl_multi_perform(multi_.get(), &stillRunning);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* e = msg->easy_handle;
            CURLcode result = msg->data.result;
            curl_multi_remove_handle(multi_.get(), e);
            auto it = active_.find(e);
            if (it == active_.end()) continue;
            auto t = std::move(it->second);
            active_.erase(it);
            byId_.erase(t->id);
            activeCount_.store(active_.size());
            finish(std::move(t), result);
        }
        batching_ = false;
        if (handOver) flush();
        heldCount_.store(outbox_.size());
    }

    // Delivers what perform() held back.
    void handOverHeld() {
        flush();
        heldCount_.store(0);
    }
    // Completions held back (readable from any thread).
    std::size_t heldCount() const { return heldCount_.load(); }

    // Waits for socket events of the transfers (or libcurl's own time-outs) at most the time
    // given, or until wakeup().
    void poll(int timeoutMs) { curl_multi_poll(multi_.get(), nullptr, 0, timeoutMs, nullptr); }
    // Ends a poll() under way, or the next one (any thread).
    void wakeup() { curl_multi_wakeup(multi_.get()); }
    // Readable from any thread.
    std::size_t activeCount() const { return activeCount_.load(); }

    // Delivers the error as the transfer's outcome.
    void fail(std::unique_ptr<Transfer> t, NetError error) {
        t->response = HTTPResponse();
        t->response.error = std::move(error);
        deliver(std::move(t));
    }

private:
    void deliver(std::unique_ptr<Transfer> t) {
        if (t->timeoutTimer) t->timeoutTimer->invalidate();
        DispatchQueue* queue = t->queue ? t->queue : &DispatchQueue::main();
        auto completion = std::move(t->completion);
        auto response = std::make_shared<HTTPResponse>(std::move(t->response));
        // A request counts as running until its completion runs, so that a caller who sees no
        // request running finds every completion on its queue.
        if (completion) {
            std::function<void()> work = [completion = std::move(completion), response, caches = caches_,
                                          counted = t->counted] {
                if (counted) caches->running.fetch_sub(1);
                completion(*response);
            };
            if (batching_) outbox_.emplace_back(queue, std::move(work));
            else queue->async(std::move(work));
        } else if (t->counted) {
            caches_->running.fetch_sub(1);
        }
        // The handle goes back to the pool once the completion is on its way, not before.
        returnHandle(std::move(t->easy));
        t.reset();
    }

    // Posts what perform() gathered: one item per queue, its completions in their order.
    void flush() {
        while (!outbox_.empty()) {
            DispatchQueue* queue = outbox_.front().first;
            std::vector<std::function<void()>> works;
            std::vector<std::pair<DispatchQueue*, std::function<void()>>> others;
            for (auto& [q, work] : outbox_) {
                if (q == queue) works.push_back(std::move(work));
                else others.emplace_back(q, std::move(work));
            }
            outbox_ = std::move(others);
            if (works.size() == 1) {
                queue->async(std::move(works.front()));
            } else {
                queue->async([works = std::move(works)] {
                    for (const auto& work : works) work();
                });
            }
        }
    }

    // Easy handles of ended transfers, kept for the next ones: a reset handle costs far less
    // than a new one.
    curl::Easy takeHandle() {
        if (idleHandles_.empty()) return curl::Easy(curl_easy_init());
        curl::Easy handle = std::move(idleHandles_.back());
        idleHandles_.pop_back();
        curl_easy_reset(handle.get());
        return handle;
    }

    void returnHandle(curl::Easy handle) {
        if (handle && idleHandles_.size() < static_cast<std::size_t>(kKeptConnections)) idleHandles_.push_back(std::move(handle));
    }

    // Prepares the easy handle; the reason when the request cannot be sent.
    std::optional<NetError> prepare(Transfer& t) {
        if (!prepareHandle(t)) return NetError(NetError::Code::UnsupportedURL);
        if (!prepareHeaders(t))
            return NetError{NetError::Code::Unknown, "A header field of the request cannot be sent."};
        return std::nullopt;
    }

    // The host of an http or https URL, without brackets; nothing for any other URL. libcurl
    // parses the URL; the host is then kept for the URL's origin (its text up to the path),
    // which every later URL of that origin shares, once parsing the origin alone gave the same.
    std::optional<std::string> hostOf(const std::string& url) {
        std::string origin;
        if (auto sep = url.find("://"); sep != std::string::npos) origin = url.substr(0, url.find_first_of("/?#", sep + 3));
        if (!origin.empty()) {
            if (auto it = hosts_.find(origin); it != hosts_.end()) return it->second;
        }
        auto host = parseHost(url);
        if (host && !origin.empty() && parseHost(origin) == host) {
            if (hosts_.size() >= kKeptOrigins) hosts_.clear();
            hosts_.emplace(origin, *host);
        }
        return host;
    }

    static std::optional<std::string> parseHost(const std::string& text) {
        curl::Url url(curl_url());
        if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
        const std::string s = curl::Text(scheme).get();
        if (s != "http" && s != "https") return std::nullopt;
        if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
        std::string h = curl::Text(host).get();
        if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
        return h;
    }

    bool prepareHandle(Transfer& t) {
        auto host = hostOf(t.request.url);
        if (!host) return false;
        t.host = std::move(*host);

        t.easy = takeHandle();
        CURL* e = t.easy.get();
        if (!e) return false;
        curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (caches_->share) curl_easy_setopt(e, CURLOPT_SHARE, caches_->share.get());
        curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, kCaStoreSeconds);
        if (t.tls.caFile && !t.tls.caFile->empty()) {
            curl_easy_setopt(e, CURLOPT_CAINFO, t.tls.caFile->c_str());
            curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        }
        // Our own chain and host check runs in every full handshake (curl's own host check would
        // also take a common name for a certificate without alternative names). A kept-alive
        // connection or a resumed TLS session is used only for the host, port and CA file it
        // was checked for.
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);
        if (t.tls.trustEvaluator) {
            // Every request with an evaluator gets a handshake of its own, so the evaluator sees
            // the chain each time.
            curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
            curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        }
        // A reply that announces a length over the limit ends before its body is read.
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxReplyBytes));
        if (!foundation::Clock::shared()->isVirtual() && t.request.timeoutInterval > 0) {
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(t.request.timeoutInterval * 1000.0));
        }

        const std::string& method = t.request.method;
        if (method == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.request.body.empty() ? "" : reinterpret_cast<const char*>(t.request.body.data()));
        }
        return true;
    }

    bool prepareHeaders(Transfer& t) {
        CURL* e = t.easy.get();
        curl_slist* list = nullptr;
        auto append = [&](const std::string& line) {
            curl_slist* next = curl_slist_append(list, line.c_str());
            if (next) list = next;
            return next != nullptr;
        };
        bool ok = true;
        for (const auto& [name, value] : t.request.headers.fields()) {
            if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos) {
                ok = false;
                break;
            }
            // "Name;" sends a field with an empty value; "Name:" would remove it.
            ok = ok && append(value.empty() ? name + ";" : name + ": " + value);
        }
        // Only the fields the request sets go out: no automatic "Accept", and for a request
        // with a body (libcurl adds them to no other) no form "Content-Type" or "Expect".
        if (!t.request.headers.contains("Accept")) ok = ok && append("Accept:");
        if (t.request.method != "GET" && t.request.method != "HEAD") {
            if (!t.request.headers.contains("Content-Type")) ok = ok && append("Content-Type:");
            ok = ok && append("Expect:");
        }
        t.headerList.reset(list);
        if (!ok) return false;
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
        return true;
    }

    void finish(std::unique_ptr<Transfer> t, CURLcode result) {
        if (result != CURLE_OK) {
            CurlFailure failure;
            failure.result = result;
            curl_easy_getinfo(t->easy.get(), CURLINFO_SSL_VERIFYRESULT, &failure.verifyResult);
            failure.serverSpokeTLS = t->serverSpokeTLS && t->serverSpokeTLS->load();
            failure.replyTooLarge = t->replyTooLarge;
            fail(std::move(t), netErrorFor(failure));
            return;
        }
        long status = 0;
        curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
        char* effective = nullptr;
        curl_easy_getinfo(t->easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
        t->response.statusCode = status;
        t->response.url = effective ? effective : t->request.url;
        if (auto ct = t->response.headers.get("Content-Type"))
            HTTPResponse::parseContentType(*ct, t->response.mediaType, t->response.charset);
        if (status == 0) {
            fail(std::move(t), NetError(NetError::Code::ConnectionLost));
            return;
        }
        deliver(std::move(t));
    }

    // Declared in the order they go: the caches outlive the multi handle, which outlives the
    // easy handles.
    std::shared_ptr<SharedCaches> caches_;
    curl::Multi multi_;
    std::vector<curl::Easy> idleHandles_;
    std::map<CURL*, std::unique_ptr<Transfer>> active_;
    std::map<HTTPClient::TaskId, CURL*> byId_;
    std::atomic<std::size_t> activeCount_{0};
    std::atomic<std::size_t> heldCount_{0};
    std::unordered_map<std::string, std::string> hosts_;  // by origin
    bool batching_ = false;
    std::vector<std::pair<DispatchQueue*, std::function<void()>>> outbox_;
};

// The transfers whose completions go to the main queue. A batch is what the main thread starts
// between two waits of its loop (a lone request, most often). The first two of a batch go out as
// each is started, the next ones as soon as the item that started them has run, before the
// items queued behind it; they are then driven by the run loop itself while it waits for work,
// so that such a request passes no thread on its way back, and goes out on the connections the
// main thread keeps. Of a larger batch, those held go to the network thread eight at a time as
// more follow, where their TLS work runs beside the main thread's own. Should the main thread be
// held up elsewhere, the network thread takes its transfers on, so that none stalls.
class MainThreadTransfers final : public foundation::RunLoopWaitSource {
public:
    using HandOff = std::function<void(std::vector<std::unique_ptr<Transfer>>)>;

    // The first requests of a batch go out as each is started, so that the service works on them
    // while the main thread builds the next ones.
    static constexpr std::size_t kSentAtOnce = 2;
    // The next ones are held, up to this many; one more, and those held go to the network thread
    // together.
    static constexpr std::size_t kHandedOverTogether = 8;
    // How long the main thread may leave its transfers alone before the network thread takes
    // them on.
    static constexpr std::chrono::milliseconds kStall{50};

    MainThreadTransfers(std::shared_ptr<SharedCaches> caches, HandOff toNetworkThread)
        : set_(std::move(caches)), toNetworkThread_(std::move(toNetworkThread)) {}

    ~MainThreadTransfers() {
        for (auto& t : pending_)
            if (t->timeoutTimer) t->timeoutTimer->invalidate();
        for (auto& t : fromOtherThreads_)
            if (t->timeoutTimer) t->timeoutTimer->invalidate();
    }

    // On any other thread: a transfer whose completion goes to the main queue joins the main
    // thread's next batch. A wait of the main thread's under way looks at it at once.
    void startFromOtherThread(std::unique_ptr<Transfer> t) {
        {
            std::lock_guard lock(otherThreadsMutex_);
            if (fromOtherThreads_.empty()) otherThreadsSince_ = std::chrono::steady_clock::now();
            fromOtherThreads_.push_back(std::move(t));
            otherThreadsCount_.store(fromOtherThreads_.size());
        }
        // The main loop waits either in this source (woken through libcurl) or on its own
        // condition variable (told that the source has something new).
        set_.wakeup();
        foundation::RunLoop::main().sourceChanged();
    }

    // On the main thread. The first of a batch go out at once (replies taken on the way reach the
    // main queue once the loop is idle, as ever). Later ones are held; once more follow than the
    // main thread holds, those held go to the network thread in one hand-over (after the cancels
    // made so far), to be sent while the main thread builds the rest, and both threads' TLS work
    // runs side by side. Sending every request at once would leave a large batch to the main
    // thread alone, and the network thread's share waiting for the main thread's writes.
    void start(std::unique_ptr<Transfer> t) {
        std::lock_guard lock(driving_);
        std::lock_guard cancelsLock(cancelsMutex_);
        takeCancelsLocked();
        if (startedInBatch_++ < kSentAtOnce) {
            pending_.push_back(std::move(t));
            sendPending(false);
            return;
        }
        if (pending_.size() == kHandedOverTogether) {
            toNetworkThread_(std::exchange(pending_, {}));
            pendingCount_.store(0);
        }
        if (pending_.empty()) pendingSince_ = std::chrono::steady_clock::now();
        pending_.push_back(std::move(t));
        pendingCount_.store(pending_.size());
    }

    void cancel(HTTPClient::TaskId id, NetError::Code code) {
        if (foundation::isMainThread()) {
            std::lock_guard lock(driving_);
            cancelNow(id, code);
            return;
        }
        {
            std::lock_guard lock(cancelsMutex_);
            cancels_.emplace_back(id, code);
            cancelCount_.store(cancels_.size());
        }
        set_.wakeup();
    }

    bool wantsToWait() override { return busy(); }

    void wait(std::chrono::milliseconds timeout) override {
        std::lock_guard lock(driving_);
        set_.handOverHeld();
        dispatch();
        if (set_.activeCount() > 0) {
            set_.poll(static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), 1000)));
            dispatch();
            set_.perform();
        }
        lastDriven_ = std::chrono::steady_clock::now();
    }

    void interrupt() override { set_.wakeup(); }

    // On the main thread, after each item it runs: what the item started and still holds goes
    // out now instead of after the rest of the queue. Replies that libcurl takes meanwhile reach
    // the main queue only once the loop is idle, as ever, so that a run of the queue never goes
    // on into the replies to requests it sent.
    void afterWork() override {
        if (pendingCount_.load() == 0) return;
        std::unique_lock lock(driving_, std::try_to_lock);
        if (!lock) return;  // the network thread is moving them on
        takeCancels();
        sendPending(false);
    }

    // On the network thread: moves the transfers on when the main thread has left them alone
    // for a while.
    void driveIfStalled() {
        if (!busy()) return;
        std::unique_lock lock(driving_, std::try_to_lock);
        if (!lock) return;
        takeFromOtherThreads();
        const auto now = std::chrono::steady_clock::now();
        const bool pendingStalled = !pending_.empty() && now - pendingSince_ >= kStall;
        const bool activeStalled = set_.activeCount() > 0 && now - lastDriven_ >= kStall;
        if (!pendingStalled && !activeStalled && cancelCount_.load() == 0) return;
        if (pendingStalled) {
            // Sent from here: whatever waited is handed over whole (after the cancels, and before
            // any later one, as in dispatch()).
            std::lock_guard cancelsLock(cancelsMutex_);
            takeCancelsLocked();
            toNetworkThread_(std::exchange(pending_, {}));
            pendingCount_.store(0);
        }
        takeCancels();
        set_.perform();
        lastDriven_ = now;
    }

    // Whether anything waits to be sent, runs, waits for the main queue or to be cancelled (any
    // thread).
    bool busy() const {
        return set_.activeCount() > 0 || set_.heldCount() > 0 || pendingCount_.load() > 0 || otherThreadsCount_.load() > 0 ||
               cancelCount_.load() > 0;
    }

private:
    // The driving lock held. Cancels first, then sends what waits. Cancels made from another
    // thread after this find the transfers where they went.
    void dispatch() {
        takeFromOtherThreads();
        std::lock_guard lock(cancelsMutex_);
        takeCancelsLocked();
        startedInBatch_ = 0;  // the main thread is idle: the next request starts a new batch
        sendPending(true);
    }

    // The driving lock held, the cancels taken. Replies taken on the way reach their queue now,
    // or, with `handOver` false, once the loop is idle.
    void sendPending(bool handOver) {
        if (pending_.empty()) return;
        for (auto& t : std::exchange(pending_, {})) set_.add(std::move(t));
        pendingCount_.store(0);
        set_.perform(handOver);
    }

    void takeCancels() {
        std::lock_guard lock(cancelsMutex_);
        takeCancelsLocked();
    }

    void takeCancelsLocked() {
        for (const auto& [id, code] : std::exchange(cancels_, {})) cancelNow(id, code);
        cancelCount_.store(0);
    }

    // The driving lock held: the transfers other threads started join those waiting to be sent,
    // which wait since the earliest of them did.
    void takeFromOtherThreads() {
        if (otherThreadsCount_.load() == 0) return;
        std::lock_guard lock(otherThreadsMutex_);
        if (pending_.empty() || otherThreadsSince_ < pendingSince_) pendingSince_ = otherThreadsSince_;
        for (auto& t : std::exchange(fromOtherThreads_, {})) pending_.push_back(std::move(t));
        pendingCount_.store(pending_.size());
        otherThreadsCount_.store(0);
    }

    // The driving lock held.
    void cancelNow(HTTPClient::TaskId id, NetError::Code code) {
        takeFromOtherThreads();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if ((*it)->id != id) continue;
            auto t = std::move(*it);
            pending_.erase(it);
            pendingCount_.store(pending_.size());
            set_.fail(std::move(t), NetError(code));
            return;
        }
        set_.cancel(id, code);
    }

    std::mutex driving_;
    TransferSet set_;
    HandOff toNetworkThread_;
    // Under driving_.
    std::vector<std::unique_ptr<Transfer>> pending_;
    std::size_t startedInBatch_ = 0;  // requests the main thread started since its loop last waited
    std::chrono::steady_clock::time_point pendingSince_;
    std::chrono::steady_clock::time_point lastDriven_;
    std::atomic<std::size_t> pendingCount_{0};
    // Started on other threads, not yet among pending_.
    std::mutex otherThreadsMutex_;
    std::vector<std::unique_ptr<Transfer>> fromOtherThreads_;  // under otherThreadsMutex_
    std::chrono::steady_clock::time_point otherThreadsSince_;  // under otherThreadsMutex_
    std::atomic<std::size_t> otherThreadsCount_{0};
    std::mutex cancelsMutex_;
    std::vector<std::pair<HTTPClient::TaskId, NetError::Code>> cancels_;  // under cancelsMutex_
    std::atomic<std::size_t> cancelCount_{0};
};

class HTTPClient::Engine {
public:
    Engine()
        : caches_(std::make_shared<SharedCaches>()),
          network_(std::make_unique<TransferSet>(caches_)),
          main_(std::make_unique<MainThreadTransfers>(caches_, [this](std::vector<std::unique_ptr<Transfer>> batch) {
              {
                  std::lock_guard lock(mutex_);
                  for (auto& t : batch) incoming_.push_back(std::move(t));
              }
              wakeNetworkThread();
          })) {
        foundation::RunLoop::main().setWaitSource(main_.get());
        thread_ = std::thread([this] { run(); });
    }

    ~Engine() {
        foundation::RunLoop::main().setWaitSource(nullptr);
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        network_->wakeup();
        if (thread_.joinable()) thread_.join();
        // Whatever still runs is dropped without completions.
        main_.reset();
        network_.reset();
        for (auto& t : incoming_)
            if (t->timeoutTimer) t->timeoutTimer->invalidate();
        incoming_.clear();
        caches_->running.store(0);
    }

    void submit(std::unique_ptr<Transfer> t) {
        if (t->counted) caches_->running.fetch_add(1);
        // A trust evaluator always runs on the network thread, never on the main thread; so does
        // a long poll, which would hold up the main thread's batch.
        if ((!t->queue || t->queue->isMainQueue()) && !t->tls.trustEvaluator && !t->request.longPoll) {
            if (foundation::isMainThread()) {
                main_->start(std::move(t));
            } else {
                // Its reply is handled on the main thread anyway: it goes out from there too,
                // on the connection the main thread keeps, and comes back without a hop.
                main_->startFromOtherThread(std::move(t));
            }
            // The network thread keeps an eye on the main thread's transfers; it is woken for
            // that only when it sleeps long.
            if (sleepingLong_.exchange(false)) network_->wakeup();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(t));
        }
        wakeNetworkThread();
    }

    void cancel(TaskId id, NetError::Code code) {
        main_->cancel(id, code);
        {
            std::lock_guard lock(mutex_);
            cancels_.emplace_back(id, code);
        }
        wakeNetworkThread();
    }

    std::size_t running() const { return caches_->running.load(); }

private:
    // After queueing work for the network thread: only a thread that sleeps (or is about to)
    // needs the wake-up; a busy one finds the work when it next looks.
    void wakeNetworkThread() {
        if (networkPolling_.load()) network_->wakeup();
    }

    void run() {
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> incoming;
            std::vector<std::pair<TaskId, NetError::Code>> cancels;
            {
                std::lock_guard lock(mutex_);
                if (stop_) break;
                incoming.swap(incoming_);
                cancels.swap(cancels_);
            }
            for (auto& t : incoming) network_->add(std::move(t));
            for (const auto& [id, code] : cancels) network_->cancel(id, code);
            network_->perform();
            main_->driveIfStalled();
            // While the main thread has transfers, look in on them now and then.
            // (Announced first, so that a transfer the main thread starts meanwhile wakes it.)
            auto wait = std::chrono::milliseconds(1000);
            sleepingLong_.store(true);
            if (main_->busy()) {
                sleepingLong_.store(false);
                wait = MainThreadTransfers::kStall;
            }
            // Announced before the last look at the queues, so that work queued after that look
            // wakes the poll (see wakeNetworkThread).
            networkPolling_.store(true);
            bool queued = false;
            {
                std::lock_guard lock(mutex_);
                queued = stop_ || !incoming_.empty() || !cancels_.empty();
            }
            if (!queued) network_->poll(static_cast<int>(wait.count()));
            networkPolling_.store(false);
        }
    }

    // Declared in the order they go: the caches outlive both sets of transfers.
    std::shared_ptr<SharedCaches> caches_;
    std::unique_ptr<TransferSet> network_;  // driven on the network thread, except by ~Engine
    std::unique_ptr<MainThreadTransfers> main_;
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<Transfer>> incoming_;
    std::vector<std::pair<TaskId, NetError::Code>> cancels_;
    bool stop_ = false;
    std::atomic<bool> sleepingLong_{false};
    std::atomic<bool> networkPolling_{false};
    std::thread thread_;
};

namespace {
struct ClientState {
    std::mutex mutex;
    std::shared_ptr<HTTPClient::Engine> engine;
    HTTPHeaders defaults;
    std::atomic<HTTPClient::TaskId> nextId{1};
};
ClientState& state() {
    static auto* s = new ClientState();
    return *s;
}

// What the settings say for requests that do not say themselves: the CA file ("net.ca_file",
// empty: the system's trust store) and the largest reply ("net.max_reply_bytes").
struct ConfiguredLimits {
    std::string caFile;
    std::optional<std::size_t> maxReplyBytes;
};
ConfiguredLimits configuredLimits() {
    static auto* cached = new foundation::EpochCached<ConfiguredLimits>();
    return cached->get([] {
        auto& settings = foundation::Settings::shared();
        ConfiguredLimits limits;
        limits.caFile = settings.getString("net.ca_file");
        const foundation::Value bytes = settings.get("net.max_reply_bytes");
        if (bytes.isInt() && bytes.integerValue() > 0) limits.maxReplyBytes = static_cast<std::size_t>(bytes.integerValue());
        return limits;
    });
}
}  // namespace

HTTPClient& HTTPClient::shared() {
    static const bool registered = [] {
        foundation::SharedState::registerReset("platform.net.HTTPClient", [] {
            std::shared_ptr<Engine> old;
            {
                std::lock_guard lock(state().mutex);
                old = std::move(state().engine);
                state().defaults = HTTPHeaders();
            }
            old.reset();  // joins the network thread; running requests are dropped
        });
        return true;
    }();
    (void)registered;
    static auto* client = new HTTPClient();
    return *client;
}

std::shared_ptr<HTTPClient::Engine> HTTPClient::engine() const {
    std::lock_guard lock(state().mutex);
    if (!state().engine) state().engine = std::make_shared<Engine>();
    return state().engine;
}

HTTPClient::TaskId HTTPClient::send(HTTPRequest request, Completion completion, DispatchQueue* queue, TLSOptions tls) {
    auto t = std::make_unique<Transfer>();
    t->id = state().nextId.fetch_add(1);
    t->request = std::move(request);
    t->completion = std::move(completion);
    t->queue = queue;
    t->tls = std::move(tls);
    const ConfiguredLimits configured = configuredLimits();
    if (!t->tls.caFile && !configured.caFile.empty()) t->tls.caFile = configured.caFile;
    t->counted = !t->request.longPoll;
    if (t->request.maxReplyBytes) t->maxReplyBytes = *t->request.maxReplyBytes;
    else if (configured.maxReplyBytes) t->maxReplyBytes = *configured.maxReplyBytes;
    const HTTPHeaders defaults = defaultHeaders();
    for (const auto& [name, value] : defaults.fields())
        if (!t->request.headers.contains(name)) t->request.headers.set(name, value);
    auto eng = engine();
    TaskId id = t->id;
    if (foundation::Clock::shared()->isVirtual() && t->request.timeoutInterval > 0) {
        std::weak_ptr<Engine> weak = eng;
        t->timeoutTimer = foundation::Timer::scheduledTimer(t->request.timeoutInterval, false, [weak, id](foundation::Timer&) {
            if (auto e = weak.lock()) e->cancel(id, NetError::Code::TimedOut);
        });
    }
    eng->submit(std::move(t));
    return id;
}

void HTTPClient::cancel(TaskId id) {
    std::shared_ptr<Engine> running;
    {
        std::lock_guard lock(state().mutex);
        running = state().engine;
    }
    // Without an engine nothing runs (a reset dropped what ran): there is nothing to cancel.
    if (running) running->cancel(id, NetError::Code::Cancelled);
}

void HTTPClient::setDefaultHeaders(HTTPHeaders headers) {
    std::lock_guard lock(state().mutex);
    state().defaults = std::move(headers);
}

HTTPHeaders HTTPClient::defaultHeaders() const {
    std::lock_guard lock(state().mutex);
    return state().defaults;
}

std::size_t HTTPClient::runningCount() const {
    std::lock_guard lock(state().mutex);
    return state().engine ? state().engine->running() : 0;
}

}  // namespace platform::net
