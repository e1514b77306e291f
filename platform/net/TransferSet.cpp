#include "platform/net/TransferSet.h"

#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/net/CurlOutcome.h"
#include "platform/net/HandshakeTrust.h"
#include "platform/net/ReplyAssembly.h"

namespace platform::net {

using foundation::DispatchQueue;

namespace {

// How long the CA store read from a CA file is kept before the file is read again. A request
// naming another CA file never uses it: libcurl keys the kept store, its kept-alive connections
// and its TLS sessions on the file's name.
constexpr long kCaStoreSeconds = 60;
// Idle connections kept for reuse, whatever the number of requests under way.
constexpr long kKeptConnections = 32;
// Origins whose host is kept (see TransferSet::hostOf).
constexpr std::size_t kKeptOrigins = 64;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Two scans of the text (find_first_of would look each character up in the set instead).
bool hasLineBreak(const std::string& s) { return s.find('\r') != std::string::npos || s.find('\n') != std::string::npos; }

std::optional<std::string> parseHost(const std::string& text) {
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

}  // namespace

SharedCaches::SharedCaches() {
    globalInit();
    share.reset(curl_share_init());
    if (!share) return;
    curl_share_setopt(share.get(), CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(share.get(), CURLSHOPT_USERDATA, this);
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

void SharedCaches::lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<SharedCaches*>(user)->locks[index(data)].lock();
}

void SharedCaches::unlock(CURL*, curl_lock_data data, void* user) { static_cast<SharedCaches*>(user)->locks[index(data)].unlock(); }

std::size_t SharedCaches::index(curl_lock_data data) {
    auto i = static_cast<std::size_t>(data);
    return i < kLocks ? i : 0;
}

TransferSet::TransferSet(std::shared_ptr<SharedCaches> caches) : caches_(std::move(caches)) {
    multi_.reset(curl_multi_init());
    curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, kKeptConnections);
}

TransferSet::~TransferSet() {
    for (auto& [e, t] : active_) {
        curl_multi_remove_handle(multi_.get(), e);
        if (t->timeoutTimer) t->timeoutTimer->invalidate();
    }
    active_.clear();
    idleHandles_.clear();
    multi_.reset();
}

void TransferSet::add(std::unique_ptr<Transfer> t) {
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

void TransferSet::cancel(HTTPTaskId id, NetError::Code code) {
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

void TransferSet::perform(bool handOver) {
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

void TransferSet::handOverHeld() {
    flush();
    heldCount_.store(0);
}

void TransferSet::poll(int timeoutMs) { curl_multi_poll(multi_.get(), nullptr, 0, timeoutMs, nullptr); }

void TransferSet::wakeup() { curl_multi_wakeup(multi_.get()); }

void TransferSet::fail(std::unique_ptr<Transfer> t, NetError error) {
    t->response = HTTPResponse();
    t->response.error = std::move(error);
    deliver(std::move(t));
}

void TransferSet::deliver(std::unique_ptr<Transfer> t) {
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

void TransferSet::flush() {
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
curl::Easy TransferSet::takeHandle() {
    if (idleHandles_.empty()) return curl::Easy(curl_easy_init());
    curl::Easy handle = std::move(idleHandles_.back());
    idleHandles_.pop_back();
    curl_easy_reset(handle.get());
    return handle;
}

void TransferSet::returnHandle(curl::Easy handle) {
    if (handle && idleHandles_.size() < static_cast<std::size_t>(kKeptConnections)) idleHandles_.push_back(std::move(handle));
}

std::optional<NetError> TransferSet::prepare(Transfer& t) {
    if (!prepareHandle(t)) return NetError(NetError::Code::UnsupportedURL);
    if (!prepareHeaders(t))
        return NetError{NetError::Code::Unknown, "A header field of the request cannot be sent."};
    return std::nullopt;
}

// The host of an http or https URL, without brackets; nothing for any other URL. libcurl
// parses the URL; the host is then kept for the URL's origin (its text up to the path),
// which every later URL of that origin shares, once parsing the origin alone gave the same.
std::optional<std::string> TransferSet::hostOf(const std::string& url) {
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

bool TransferSet::prepareHandle(Transfer& t) {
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
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onReplyBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onReplyHeader);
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
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, installHandshakeChecks);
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

bool TransferSet::prepareHeaders(Transfer& t) {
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

void TransferSet::finish(std::unique_ptr<Transfer> t, CURLcode result) {
    if (result != CURLE_OK) {
        CurlFailure failure;
        failure.result = result;
        curl_easy_getinfo(t->easy.get(), CURLINFO_SSL_VERIFYRESULT, &failure.verifyResult);
        failure.serverSpokeTLS = t->serverSpokeTLS && t->serverSpokeTLS->load();
        failure.replyTooLarge = t->replyTooLarge;
        fail(std::move(t), netErrorFor(failure));
        return;
    }
    if (completeReply(*t) == 0) {
        fail(std::move(t), NetError(NetError::Code::ConnectionLost));
        return;
    }
    deliver(std::move(t));
}

}  // namespace platform::net
