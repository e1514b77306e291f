#include "platform/display/DisplayServer.h"

#include <chrono>
#include <csignal>
#include <map>
#include <mutex>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/display/AuthenticationPrompt.h"
#include "platform/display/DisplayState.h"
#include "platform/display/InputCommand.h"
#include "platform/display/PageAssets.h"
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
// The largest JSON body of an input or an answer.
constexpr std::size_t kMaxJsonBytes = 64 * 1024;

// The page may draw only what it serves itself: no scripts, styles or pictures from elsewhere,
// in no frame of another site; the web view's HTML (a sandboxed frame of the page) inherits
// the same rules and so loads nothing from the network.
const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self'; "
    "connect-src 'self'; frame-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

void sendJson(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, status, json{{"error", message}}.dump());
}

std::optional<std::string> singleHeader(const httplib::Request& req, const char* name, bool* repeated) {
    std::size_t n = req.get_header_value_count(name);
    if (n > 1) *repeated = true;
    if (n != 1) return std::nullopt;
    return req.get_header_value(name);
}

bool isJson(const httplib::Request& req) {
    std::string type = req.get_header_value("Content-Type");
    return type.rfind("application/json", 0) == 0;
}

// cpp-httplib reads a request from a connection and writes its reply; the connections
// themselves are PageConnections'.
class RequestReader : public httplib::Server {
public:
    // Serves one request of the connection; whether the connection may carry another.
    bool serve(PageConnection& connection) {
        bool closed = false;
        bool ok = process_request(connection, false, closed, nullptr);
        return ok && !closed;
    }
    ~RequestReader() override { close(); }
    // Chunked replies (the event streams) go on while the reader is open (the library looks at
    // the listening socket it would own; PageConnections owns it here).
    void open(int listeningSocket) { svr_sock_ = listeningSocket; }
    void close() { svr_sock_ = INVALID_SOCKET; }
};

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
    RequestReader server;
    EventStreams streams;
    PageConnections connections;

    Impl(DisplayState& s, bool p, ui::Size sc, ConnectionLimits limits, MainRunner run, PromptAnswerer answerer)
        : state(s),
          prompts(p),
          screen(sc),
          runOnMain(std::move(run)),
          answerPrompt(std::move(answerer)),
          connections(limits, [this](PageConnection& c) { return server.serve(c); }) {}

    void routes(int port);
    void input(const std::string& kind, const httplib::Request& req, httplib::Response& res);
    void events(httplib::Response& res);
    void answer(const httplib::Request& req, httplib::Response& res);
    void camera(const httplib::Request& req, httplib::Response& res);
};

void DisplayServer::Impl::routes(int port) {
    RequestGuard guard(port);
    server.set_pre_routing_handler([guard](const httplib::Request& req, httplib::Response& res) {
        bool repeated = false;
        auto host = singleHeader(req, "Host", &repeated);
        auto origin = singleHeader(req, "Origin", &repeated);
        std::optional<std::string> why =
            repeated ? std::optional<std::string>("the request repeats its Host or Origin") : guard.refusal(req.remote_addr, host, origin);
        if (!why) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        res.set_content(*why + "\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_error_handler(httplib::Server::Handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            const char* why = res.status == 404 ? "there is nothing here"
                              : res.status == 413 ? "the request body is too large"
                                                  : "the request cannot be served";
            res.set_content(json{{"error", why}}.dump(), "application/json");
        }
    }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        sendError(res, 500, "the display failed to handle the request");
    });
    server.set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"X-Frame-Options", "DENY"},
                                {"Referrer-Policy", "no-referrer"},
                                {"Cache-Control", "no-store"}});

    for (const char* path : {"/", "/index.html", "/display.css", "/display.js", "/pictures.js"}) {
        std::string p = path;
        server.Get(p, [p](const httplib::Request&, httplib::Response& res) {
            const PageAssets::Asset* asset = PageAssets::find(p == "/index.html" ? "/" : p);
            if (!asset) return sendError(res, 404, "there is nothing here");
            res.set_content(std::string(asset->body), std::string(asset->contentType).c_str());
        });
    }
    server.Get("/state", [this](const httplib::Request&, httplib::Response& res) { sendJson(res, 200, state.stateJson()); });
    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) { events(res); });
    server.Post(R"(/input/([a-z]+))",
                [this](const httplib::Request& req, httplib::Response& res) { input(req.matches[1].str(), req, res); });
    server.Post("/web-layout", [this](const httplib::Request& req, httplib::Response& res) { input("web-layout", req, res); });
    server.Post("/prompt", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    server.Post("/camera", [this](const httplib::Request& req, httplib::Response& res) { camera(req, res); });
}

void DisplayServer::Impl::input(const std::string& kind, const httplib::Request& req, httplib::Response& res) {
    if (!InputCommand::isKind(kind)) return sendError(res, 404, "there is no input \"" + kind + "\"");
    if (!isJson(req)) return sendError(res, 400, "the body must be JSON (Content-Type: application/json)");
    if (req.body.size() > kMaxJsonBytes) return sendError(res, 413, "the request body is too large");
    std::string why;
    auto command = InputCommand::parse(kind, req.body, screen, &why);
    if (!command) return sendError(res, 400, why);
    auto reply = runOnMain(*command);
    if (!reply) return sendJson(res, 202, json{{"queued", true}, {"reason", "the app is busy: the input waits its turn"}}.dump());
    sendJson(res, 200, *reply);
}

void DisplayServer::Impl::events(httplib::Response& res) {
    PageConnection* connection = PageConnection::current();
    auto slot = connection ? streams.enter(connection) : std::nullopt;
    if (!slot) return sendError(res, 503, "too many pages follow the display");
    struct Follow {
        std::optional<std::uint64_t> seen;
        std::chrono::steady_clock::time_point lastWrite;
    };
    auto follow = std::make_shared<Follow>();
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, follow, connection](std::size_t, httplib::DataSink& sink) {
            if (follow->seen) {
                // Quiet: wait for the next change, looking now and then whether the page has gone
                // (then the stream ends at once and frees its slot).
                for (;;) {
                    std::uint64_t now = state.waitForChange(*follow->seen, kPeerCheck);
                    if (state.isClosed()) {
                        sink.done();
                        return true;
                    }
                    if (now != *follow->seen) break;
                    if (connection->peerHasGone()) return false;
                    if (std::chrono::steady_clock::now() - follow->lastWrite >= kHeartbeat) {
                        std::string alive = "event: alive\ndata: {\"seq\":" + std::to_string(now) + ",\"start\":\"" +
                                            state.start() + "\"}\n\n";
                        follow->lastWrite = std::chrono::steady_clock::now();
                        return sink.write(alive.data(), alive.size());
                    }
                }
            }
            std::uint64_t sequence = 0;
            // The first message also tells the page to open the stream again within a moment when
            // it breaks (the program restarted, say), not after the browser's default of seconds.
            std::string message = std::string(follow->seen ? "" : kRetry) + "event: state\ndata: " + state.stateJson(&sequence) + "\n\n";
            follow->seen = sequence;
            follow->lastWrite = std::chrono::steady_clock::now();
            return sink.write(message.data(), message.size());
        },
        [this, id = *slot](bool) { streams.leave(id); });
}

void DisplayServer::Impl::answer(const httplib::Request& req, httplib::Response& res) {
    if (!prompts) return sendError(res, 404, "prompts are not shown on this display");
    if (!isJson(req)) return sendError(res, 400, "the body must be JSON (Content-Type: application/json)");
    if (req.body.size() > kMaxJsonBytes) return sendError(res, 413, "the request body is too large");
    std::string why;
    auto page = AuthenticationPrompt::parseAnswer(req.body, &why);
    if (!page) return sendError(res, 400, why);
    auto reply = answerPrompt(*page);
    sendJson(res, reply.status, reply.body);
}

void DisplayServer::Impl::camera(const httplib::Request& req, httplib::Response& res) {
    if (req.body.empty()) return sendError(res, 400, "the body must be a PNG or JPEG picture");
    if (req.body.size() > kMaxPictureBytes) return sendError(res, 413, "the picture is too large");
    foundation::Bytes picture(req.body.begin(), req.body.end());
    std::string why;
    auto codes = media::CodeDetector::detectInImageData(picture, &why);
    if (!codes) return sendError(res, 400, why);
    auto sessions = media::CaptureSession::runningSessions();
    int delivered = 0;
    for (auto& s : sessions)
        if (s->deliverMetadataObjects(*codes)) ++delivered;
    if (delivered == 0) return sendError(res, 409, "the camera is not running");
    sendJson(res, 200, json{{"sessions", delivered}, {"codes", codes->size()}}.dump());
}

DisplayServer::DisplayServer(DisplayState& state, bool prompts, ui::Size screen, ConnectionLimits limits, MainRunner runOnMain,
                             PromptAnswerer answerPrompt)
    : impl_(std::make_unique<Impl>(state, prompts, screen, limits, std::move(runOnMain), std::move(answerPrompt))) {}

DisplayServer::~DisplayServer() { stop(); }

bool DisplayServer::start(int port, std::string* error) {
    // A page that goes away must not end the process when the server writes to it afterwards.
    std::signal(SIGPIPE, SIG_IGN);
    auto& server = impl_->server;
    server.set_payload_max_length(kMaxPictureBytes + 1);
    int listening = impl_->connections.bind(port, error);
    if (listening < 0) return false;
    port_ = impl_->connections.port();
    impl_->routes(port_);
    server.open(listening);
    impl_->connections.start();
    return true;
}

void DisplayServer::stop() {
    impl_->server.close();
    impl_->connections.stop();
}

std::size_t DisplayServer::openConnections() const { return impl_->connections.openConnections(); }

}  // namespace platform::display
