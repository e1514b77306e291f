#include "platform/notify/PushConnection.h"

#include <chrono>
#include <curl/curl.h>

#include "platform/foundation/JSONSerialization.h"

namespace platform::notify {

namespace {

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// Removes the easy handle from the multi handle when the poll ends, however it ends.
struct Attached {
    CURLM* multi;
    CURL* easy;
    ~Attached() { curl_multi_remove_handle(multi, easy); }
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    constexpr std::size_t kLimit = 1 << 20;  // a poll reply larger than this is refused
    if (body->size() + size * count > kLimit) return 0;
    body->append(data, size * count);
    return size * count;
}

}  // namespace

PushConnection::PushConnection(Options options, Deliver deliver)
    : options_(std::move(options)), deliver_(std::move(deliver)) {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

PushConnection::~PushConnection() { stop(); }

void PushConnection::start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() || stopping_) return;
    thread_ = std::thread([this] { run(); });
}

void PushConnection::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
    }
    changed_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool PushConnection::isConnected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

std::int64_t PushConnection::acknowledgedSequence() const {
    std::lock_guard lock(mutex_);
    return acknowledged_;
}

int PushConnection::answeredPolls() const {
    std::lock_guard lock(mutex_);
    return answered_;
}

std::optional<std::vector<PushMessage>> PushConnection::parseReply(const std::string& body) {
    auto reply = foundation::JSONSerialization::JSONObjectWithData(body);
    if (!reply || !reply->isDictionary()) return std::nullopt;
    const foundation::Value& list = (*reply).get("messages");
    if (!list.isArray()) return std::nullopt;
    std::vector<PushMessage> messages;
    for (const auto& item : list.array()) {
        if (!item.isDictionary() || !item.get("sequence").isInt()) return std::nullopt;
        PushMessage m;
        m.sequence = item.get("sequence").integerValue();
        m.title = item.get("title").stringValue().value_or("");
        m.body = item.get("body").stringValue().value_or("");
        m.data = item.get("data");
        messages.push_back(std::move(m));
    }
    return messages;
}

bool PushConnection::pause(double seconds) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
    return !stopping_;
}

int PushConnection::poll(std::string& body) {
    Multi multi(curl_multi_init());
    Easy easy(curl_easy_init());
    if (!multi || !easy) return 0;
    std::int64_t ack;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return 0;
        ack = acknowledged_;
    }
    std::string url = options_.url + "/v1/poll?ack=" + std::to_string(ack) +
                      "&wait=" + std::to_string(static_cast<long>(options_.waitSeconds));
    List headers(curl_slist_append(nullptr, ("X-Push-Token: " + options_.token).c_str()));
    curl_slist* all = curl_slist_append(headers.get(), "Accept: application/json");
    if (all) (void)headers.release(), headers.reset(all);
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.caFile) curl_easy_setopt(e, CURLOPT_CAINFO, options_.caFile->c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>((options_.waitSeconds + 15) * 1000));
    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return 0;
    Attached attached{multi.get(), e};
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return 0;
        multi_ = multi.get();
    }
    int status = 0;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi.get(), &running);
        int left = 0;
        bool done = false;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            done = true;
            if (msg->data.result == CURLE_OK) {
                long code = 0;
                curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
                status = static_cast<int>(code);
            }
        }
        if (done || running == 0) break;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        std::lock_guard lock(mutex_);
        if (stopping_) break;
    }
    std::lock_guard lock(mutex_);
    multi_ = nullptr;
    if (stopping_) return 0;
    return status;
}

void PushConnection::run() {
    for (;;) {
        std::string body;
        int status = poll(body);
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            if (status != 0) ++answered_;
            connected_ = status == 200;
        }
        std::optional<std::vector<PushMessage>> messages;
        if (status == 200) messages = parseReply(body);
        if (!messages) {
            if (!pause(options_.retrySeconds)) return;
            continue;
        }
        std::vector<PushMessage> fresh;
        std::int64_t ack = acknowledgedSequence();
        for (auto& m : *messages)
            if (m.sequence > ack) fresh.push_back(std::move(m));
        if (fresh.empty()) continue;
        std::int64_t highest = ack;
        for (const auto& m : fresh) highest = std::max(highest, m.sequence);
        // Hand over and wait until the app has taken them; only then are they acknowledged.
        auto taken = std::make_shared<bool>(false);
        deliver_(std::move(fresh), [sync = sync_, taken] {
            {
                std::lock_guard lock(sync->mutex);
                *taken = true;
            }
            sync->changed.notify_all();
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return *taken || stopping_; });
        if (stopping_) return;
        acknowledged_ = highest;
    }
}

}  // namespace platform::notify
