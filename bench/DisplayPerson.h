#pragma once

// What the benchmarks and the soak program that act as a person at the display share: one kept
// connection of libcurl alone, and a person who follows the display's event stream and approves
// a request by tapping AUTHORISE and allowing the key prompt.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <openssl/rand.h>
#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "platform/net/CurlHandles.h"

namespace orvella_bench {

// Random bytes in hexadecimal (secrets, device ids and push tokens of the benchmarks' own).
inline std::string randomHex(std::size_t bytes) {
    static const char* hex = "0123456789abcdef";
    std::vector<unsigned char> b(bytes);
    RAND_bytes(b.data(), static_cast<int>(b.size()));
    std::string out;
    for (unsigned char c : b) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
    return out;
}

// ---- one kept connection, libcurl alone ----------------------------------------------------------

struct Reply {
    long status = 0;
    std::string body;
};

inline std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

class Connection {
public:
    explicit Connection(std::string caFile) : caFile_(std::move(caFile)), easy_(curl_easy_init()) {}

    // Stops a call under way (any thread) within a second or so.
    void abort() { aborted_ = true; }

    std::optional<Reply> call(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                              const std::string& body, std::string& why, long timeoutMs = 30000) {
        CURL* e = easy_.get();
        if (!e) {
            why = "no curl handle";
            return std::nullopt;
        }
        // A reset keeps the live connection and the TLS session.
        curl_easy_reset(e);
        platform::net::curl::Slist list;
        for (const auto& h : headers) list.reset(curl_slist_append(list.release(), h.c_str()));
        list.reset(curl_slist_append(list.release(), "Expect:"));
        Reply reply;
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        if (!caFile_.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile_.c_str());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply.body);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
        if (method == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        }
        const CURLcode result = curl_easy_perform(e);
        if (result != CURLE_OK) {
            why = method + " " + url + ": " + curl_easy_strerror(result);
            return std::nullopt;
        }
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &reply.status);
        return reply;
    }

private:
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Connection*>(self)->aborted_ ? 1 : 0;
    }

    std::string caFile_;
    platform::net::curl::Easy easy_;
    std::atomic<bool> aborted_{false};
};


// ---- a person at the display ---------------------------------------------------------------------

// Follows the display's event stream (what the page is told) and acts on it as a person does:
// taps AUTHORISE once it shows the round's request uncovered, naming the state it saw, and
// allows the key prompt when it comes up. A tap the display refuses (a newer screen, a cover)
// is made again on the next state.
class Person {
    using json = nlohmann::json;

public:
    // `readingTime`: how long the prompt must have been shown before the display takes its
    // answer (the display's double-tap interval); the person reads it that long first.
    Person(std::string url, std::string authoriseTitle, double readingTime)
        : url_(std::move(url)),
          title_(std::move(authoriseTitle)),
          reading_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(readingTime))),
          actions_(""),
          events_(curl_easy_init()) {}

    ~Person() { stop(); }

    void start() {
        follower_ = std::thread([this] { follow(); });
        actor_ = std::thread([this] { act(); });
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (follower_.joinable()) follower_.join();
        if (actor_.joinable()) actor_.join();
    }

    // Approve the request whose display text is `text` when it shows.
    void approve(const std::string& text) {
        {
            std::lock_guard lock(mutex_);
            target_ = text;
            failure_.clear();
            done_ = false;
            inputTime_ = {};
        }
        changed_.notify_all();
    }

    // Whether the last approval has been carried out; its failure when it failed.
    bool done(std::string* failure) {
        std::lock_guard lock(mutex_);
        if (failure) *failure = failure_;
        return done_;
    }

    bool following() {
        std::lock_guard lock(mutex_);
        return state_.is_object();
    }

    // How long the person's inputs of the last approval took, from sending each (the tap on
    // AUTHORISE, the prompt's Allow) to its reply, with the time the person reads the prompt
    // before answering it, in milliseconds.
    double inputMs() {
        std::lock_guard lock(mutex_);
        return std::chrono::duration<double, std::milli>(inputTime_).count();
    }

private:
    static std::size_t onEvents(char* data, std::size_t size, std::size_t n, void* self) {
        static_cast<Person*>(self)->take(std::string(data, size * n));
        return size * n;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* person = static_cast<Person*>(self);
        std::lock_guard lock(person->mutex_);
        return person->stopping_ ? 1 : 0;
    }

    // Server-sent events: "event: state\ndata: {...}\n\n".
    void take(const std::string& chunk) {
        buffer_ += chunk;
        for (auto end = buffer_.find("\n\n"); end != std::string::npos; end = buffer_.find("\n\n")) {
            const std::string event = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            if (event.rfind("event: state\n", 0) != 0) continue;
            const auto data = event.find("data: ");
            if (data == std::string::npos) continue;
            json state = json::parse(event.substr(data + 6), nullptr, false);
            if (!state.is_object()) continue;
            {
                std::lock_guard lock(mutex_);
                state_ = std::move(state);
            }
            changed_.notify_all();
        }
    }

    void follow() {
        CURL* e = events_.get();
        curl_easy_setopt(e, CURLOPT_URL, (url_ + "events").c_str());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onEvents);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
        // A stream the display ends (as it may after a quiet while) is opened again, as the page
        // does; what was half read of the old one is dropped.
        for (;;) {
            curl_easy_perform(e);
            std::unique_lock lock(mutex_);
            if (changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopping_; })) return;
            buffer_.clear();
        }
    }

    struct Found {
        bool request = false, covered = false;
        std::optional<std::pair<double, double>> authorise;
    };

    void walk(const json& v, double x, double y, Found& found) const {
        if (!v.is_object()) return;
        if (v.contains("frame") && v["frame"].is_array() && v["frame"].size() == 4) {
            x += v["frame"][0].get<double>();
            y += v["frame"][1].get<double>();
        }
        if (v.contains("progress")) found.covered = true;
        if (v.contains("web") && v["web"].value("html", "") == target_) found.request = true;
        if (v.contains("button") && v["button"].is_object() && v["button"].value("title", "") == title_ && v.contains("frame"))
            found.authorise = std::make_pair(x + v["frame"][2].get<double>() / 2, y + v["frame"][3].get<double>() / 2);
        if (v.contains("children"))
            for (const auto& c : v["children"]) walk(c, x, y, found);
    }

    std::optional<json> post(const std::string& path, const json& body, std::string& why) {
        const auto sent = Clock::now();
        auto r = actions_.call("POST", url_ + path, {"Content-Type: application/json"}, body.dump(), why, 10000);
        {
            std::lock_guard lock(mutex_);
            inputTime_ += Clock::now() - sent;
        }
        if (!r) return std::nullopt;
        json reply = json::parse(r->body, nullptr, false);
        if (r->status != 200 || !reply.is_object()) {
            why = path + ": " + std::to_string(r->status) + " " + r->body;
            return std::nullopt;
        }
        return reply;
    }

    // The approval of `target` is over (a newer one may have been asked for meanwhile).
    void finish(const std::string& target, const std::string& failure) {
        std::lock_guard lock(mutex_);
        if (target_ != target) return;
        failure_ = failure;
        done_ = true;
        target_.clear();
    }

    void act() {
        std::uint64_t tried = 0;  // the state a refused tap was made on
        bool tapped = false;
        for (;;) {
            json state;
            std::string target;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    if (stopping_) return true;
                    if (target_.empty() || !state_.is_object()) return false;
                    return state_.value("seq", std::uint64_t{0}) != tried;
                });
                if (stopping_) return;
                state = state_;
                target = target_;
            }
            const std::uint64_t seq = state.value("seq", std::uint64_t{0});
            std::string why;
            if (tapped) {
                // Waiting for the prompt.
                if (!state.contains("prompt") || !state["prompt"].is_object() || !state["prompt"].contains("id")) {
                    tried = seq;
                    continue;
                }
                // The person reads the prompt before allowing it: the display takes no answer
                // sooner (it is one of the person's waits, counted with the inputs).
                const auto reading = Clock::now();
                std::this_thread::sleep_for(reading_);
                Clock::duration waited = Clock::now() - reading;
                std::optional<json> answered;
                for (int tries = 0; tries < 20; ++tries) {
                    answered = post("prompt", json{{"id", state["prompt"]["id"]}, {"answer", "allow"}, {"seen", seq},
                                                   {"start", state.value("start", "")}}, why);
                    if (!answered || answered->value("refusal", "") != "early") break;
                    const auto again = Clock::now();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    waited += Clock::now() - again;
                }
                {
                    std::lock_guard lock(mutex_);
                    inputTime_ += waited;
                }
                if (answered && !answered->value("landed", false)) why = "prompt: " + answered->dump();
                tapped = false;
                finish(target, answered && answered->value("landed", false) ? "" : why);
                continue;
            }
            Found found;
            {
                std::lock_guard lock(mutex_);
                if (state.contains("view") && state["view"].contains("window")) walk(state["view"]["window"], 0, 0, found);
            }
            tried = seq;
            if (!found.request || found.covered || !found.authorise) continue;
            auto reply = post("input/tap", json{{"x", found.authorise->first}, {"y", found.authorise->second}, {"seen", seq}}, why);
            if (!reply) {
                finish(target, why);
                continue;
            }
            if (reply->value("landed", false) && reply->value("prompt", false)) tapped = true;
        }
    }

    std::string url_, title_;
    Clock::duration reading_;
    Connection actions_;
    platform::net::curl::Easy events_;
    std::string buffer_;
    std::thread follower_, actor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    json state_;
    std::string target_, failure_;
    bool done_ = false;
    Clock::duration inputTime_{};
};


}  // namespace orvella_bench
