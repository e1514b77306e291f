#include "platform/display/DisplayServer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/display/AuthenticationPrompt.h"
#include "platform/display/DisplayState.h"
#include "platform/display/InputCommand.h"
#include "platform/display/PageAssets.h"
#include "platform/display/PageReply.h"
#include "platform/display/RequestGuard.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/CodeDetector.h"

namespace platform::display {

using nlohmann::json;

namespace {

// How long an event stream stays quiet before it tells the page it is still there (with the
// sequence number, so that a page that missed a state fetches it).
constexpr std::chrono::seconds kHeartbeat{5};
// How often a quiet event stream looks whether its page has gone.
constexpr std::chrono::milliseconds kPeerCheck{100};
// How soon a page opens its event stream again after it broke (server-sent events' "retry").
constexpr const char* kRetry = "retry: 250\n\n";
// The largest JSON body of an input or an answer: the longest text typed at once (4096 bytes)
// with every character escaped fits with room to spare.
constexpr std::size_t kMaxJsonBytes = 64 * 1024;

PageReply jsonAnswer(int status, std::string body) { return {status, "application/json", std::move(body)}; }

// Sends the reply (which carries the page's rules, as every reply does), head and body in one
// write; whether the connection carries another request.
bool sendReply(PageConnection& c, PageReply reply, bool keepAlive) {
    reply.keepAlive = keepAlive;
    return c.write(reply.bytes()) && keepAlive;
}

bool isJson(const PageRequest& req) {
    return req.field("Content-Type").value_or("").rfind("application/json", 0) == 0;
}

// The kind of an input from its path ("/input/tap": "tap"), or empty when the path is none.
std::string inputKind(const std::string& path) {
    static const std::string prefix = "/input/";
    if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size()) return {};
    for (std::size_t i = prefix.size(); i < path.size(); ++i)
        if (path[i] < 'a' || path[i] > 'z') return {};
    return path.substr(prefix.size());
}

// The pages that follow the display, each by its connection; a page that has gone no longer
// counts, so its slot is free the moment it closed its connection.
class EventStreams {
public:
    // A slot for the connection's stream; absent when kMaxEventStreams live pages hold them.
    std::optional<std::uint64_t> enter(PageConnection* connection) {
        std::lock_guard lock(mutex_);
        if (live_.size() >= static_cast<std::size_t>(DisplayServer::kMaxEventStreams))
            for (auto it = live_.begin(); it != live_.end();)
                it = it->second->peerHasGone() ? live_.erase(it) : std::next(it);
        if (live_.size() >= static_cast<std::size_t>(DisplayServer::kMaxEventStreams)) return std::nullopt;
        live_[++next_] = connection;
        return next_;
    }
    void leave(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        live_.erase(id);
    }

private:
    std::mutex mutex_;
    std::map<std::uint64_t, PageConnection*> live_;
    std::uint64_t next_ = 0;
};

}  // namespace

struct DisplayServer::Impl {
    DisplayState& state;
    bool prompts;
    ui::Size screen;
    MainRunner runOnMain;
    PromptAnswerer answerPrompt;
    EventStreams streams;
    std::optional<RequestGuard> guard;  // once the port is known
    std::atomic<bool> stopping{false};
    PageConnections connections;

    Impl(DisplayState& s, bool p, ui::Size sc, ConnectionLimits limits, MainRunner run, PromptAnswerer answerer)
        : state(s),
          prompts(p),
          screen(sc),
          runOnMain(std::move(run)),
          answerPrompt(std::move(answerer)),
          connections(
              limits, [](const PageRequest& req) { return bodyLimit(req); },
              [this](const PageRequest& head) { return refusal(head); },
              [this](PageConnection& c, PageRequest& req) { return serve(c, req); }) {}

    static std::size_t bodyLimit(const PageRequest& req);
    std::optional<PageReply> refusal(const PageRequest& head) const;
    bool serve(PageConnection& c, PageRequest& req);
    PageReply route(const PageRequest& req);
    PageReply input(const std::string& kind, const PageRequest& req);
    PageReply answer(const PageRequest& req);
    PageReply camera(const PageRequest& req);
    bool events(PageConnection& c, const PageRequest& req);
};

// What each route takes: the inputs and the prompt's answer a small JSON body, the camera a
// picture; nothing else takes a body. A larger body is refused before any of it is read.
std::size_t DisplayServer::Impl::bodyLimit(const PageRequest& req) {
    if (req.method != "POST") return 0;
    if (req.path == "/camera") return kMaxPictureBytes;
    if (req.path == "/web-layout" || req.path == "/prompt" || !inputKind(req.path).empty()) return kMaxJsonBytes;
    return 0;
}

// Who may send the request, from its head alone: asked before any of its body is read or held.
std::optional<PageReply> DisplayServer::Impl::refusal(const PageRequest& head) const {
    std::optional<std::string> why;
    if (head.fieldCount("Host") > 1 || head.fieldCount("Origin") > 1) why = "the request repeats its Host or Origin";
    else why = guard->refusal(head.peerAddress, head.field("Host"), head.field("Origin"));
    if (!why) return std::nullopt;
    return PageReply{403, "text/plain; charset=utf-8", *why + "\n"};
}

bool DisplayServer::Impl::serve(PageConnection& c, PageRequest& req) {
    if (req.method == "GET" && req.path == "/events") return events(c, req);
    PageReply a;
    try {
        a = route(req);
    } catch (...) {
        a = PageReply::error(500, "the display failed to handle the request");
    }
    return sendReply(c, std::move(a), req.keepAlive);
}

PageReply DisplayServer::Impl::route(const PageRequest& req) {
    const std::string& path = req.path;
    if (req.method == "GET") {
        if (path == "/state") return jsonAnswer(200, state.stateJson());
        if (const PageAssets::Asset* asset = PageAssets::find(path == "/index.html" ? "/" : path))
            return {200, std::string(asset->contentType), std::string(asset->body)};
    } else if (req.method == "POST") {
        if (auto kind = inputKind(path); !kind.empty()) return input(kind, req);
        if (path == "/web-layout") return input("web-layout", req);
        if (path == "/prompt") return answer(req);
        if (path == "/camera") return camera(req);
    }
    return PageReply::error(404, "there is nothing here");
}

PageReply DisplayServer::Impl::input(const std::string& kind, const PageRequest& req) {
    if (!InputCommand::isKind(kind)) return PageReply::error(404, "there is no input \"" + kind + "\"");
    if (!isJson(req)) return PageReply::error(400, "the body must be JSON (Content-Type: application/json)");
    std::string why;
    auto command = InputCommand::parse(kind, req.body, screen, &why);
    if (!command) return PageReply::error(400, why);
    auto reply = runOnMain(*command);
    if (!reply) return jsonAnswer(202, json{{"queued", true}, {"reason", "the app is busy: the input waits its turn"}}.dump());
    return jsonAnswer(200, *reply);
}

bool DisplayServer::Impl::events(PageConnection& c, const PageRequest& req) {
    auto slot = streams.enter(&c);
    if (!slot) return sendReply(c, PageReply::error(503, "too many pages follow the display"), req.keepAlive);
    struct Leave {
        EventStreams& streams;
        std::uint64_t id;
        ~Leave() { streams.leave(id); }
    } leave{streams, *slot};
    auto writeChunk = [&c](const std::string& data) { return c.write(PageReply::chunk(data)); };
    // The stream ends with its connection: the page opens a new one when it wants to follow on.
    PageReply head;
    head.contentType = "text/event-stream";
    head.keepAlive = false;
    if (!c.write(head.chunkedHead())) return false;
    std::optional<std::uint64_t> seen;
    auto lastWrite = std::chrono::steady_clock::now();
    for (;;) {
        if (seen) {
            // Quiet: wait for the next change, looking now and then whether the page has gone
            // (then the stream ends at once and frees its slot).
            for (;;) {
                std::uint64_t now = state.waitForChange(*seen, kPeerCheck);
                if (state.isClosed() || stopping) {
                    c.write(PageReply::lastChunk());
                    return false;
                }
                if (now != *seen) break;
                if (c.peerHasGone()) return false;
                if (std::chrono::steady_clock::now() - lastWrite >= kHeartbeat) {
                    if (!writeChunk("event: alive\ndata: {\"seq\":" + std::to_string(now) + ",\"start\":\"" + state.start() +
                                    "\"}\n\n"))
                        return false;
                    lastWrite = std::chrono::steady_clock::now();
                }
            }
        }
        std::uint64_t sequence = 0;
        // The first message also tells the page to open the stream again within a moment when
        // it breaks (the program restarted, say), not after the browser's default of seconds.
        std::string message = std::string(seen ? "" : kRetry) + "event: state\ndata: " + state.stateJson(&sequence) + "\n\n";
        seen = sequence;
        lastWrite = std::chrono::steady_clock::now();
        if (!writeChunk(message)) return false;
    }
}

PageReply DisplayServer::Impl::answer(const PageRequest& req) {
    if (!prompts) return PageReply::error(404, "prompts are not shown on this display");
    if (!isJson(req)) return PageReply::error(400, "the body must be JSON (Content-Type: application/json)");
    std::string why;
    auto page = AuthenticationPrompt::parseAnswer(req.body, &why);
    if (!page) return PageReply::error(400, why);
    auto reply = answerPrompt(*page);
    return jsonAnswer(reply.status, reply.body);
}

PageReply DisplayServer::Impl::camera(const PageRequest& req) {
    if (req.body.empty()) return PageReply::error(400, "the body must be a PNG or JPEG picture");
    foundation::Bytes picture(req.body.begin(), req.body.end());
    std::string why;
    auto codes = media::CodeDetector::detectInImageData(picture, &why);
    if (!codes) return PageReply::error(400, why);
    auto sessions = media::CaptureSession::runningSessions();
    int delivered = 0;
    for (auto& s : sessions)
        if (s->deliverMetadataObjects(*codes)) ++delivered;
    if (delivered == 0) return PageReply::error(409, "the camera is not running");
    return jsonAnswer(200, json{{"sessions", delivered}, {"codes", codes->size()}}.dump());
}

DisplayServer::DisplayServer(DisplayState& state, bool prompts, ui::Size screen, ConnectionLimits limits, MainRunner runOnMain,
                             PromptAnswerer answerPrompt)
    : impl_(std::make_unique<Impl>(state, prompts, screen, limits, std::move(runOnMain), std::move(answerPrompt))) {}

DisplayServer::~DisplayServer() { stop(); }

bool DisplayServer::start(int port, std::string* error) {
    // A page that goes away must not end the process when the server writes to it afterwards.
    std::signal(SIGPIPE, SIG_IGN);
    if (impl_->connections.bind(port, error) < 0) return false;
    port_ = impl_->connections.port();
    impl_->guard.emplace(port_);
    impl_->connections.start();
    return true;
}

void DisplayServer::stop() {
    impl_->stopping = true;
    impl_->connections.stop();
}

std::size_t DisplayServer::openConnections() const { return impl_->connections.openConnections(); }

}  // namespace platform::display
