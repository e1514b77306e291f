#include "platform/display/DisplayServer.h"

#include <chrono>
#include <csignal>

#include <sys/socket.h>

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

// How long an event stream stays quiet before it sends a comment to keep the connection.
constexpr std::chrono::seconds kKeepAlive{15};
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

}  // namespace

struct DisplayServer::Impl {
    DisplayState& state;
    AuthenticationPrompt* prompt;
    ui::Size screen;
    MainRunner runOnMain;
    httplib::Server server;
    std::atomic<int> streams{0};

    Impl(DisplayState& s, AuthenticationPrompt* p, ui::Size sc, MainRunner run)
        : state(s), prompt(p), screen(sc), runOnMain(std::move(run)) {}

    void routes(int port);
    void input(const httplib::Request& req, httplib::Response& res);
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
    server.Post(R"(/input/([a-z]+))", [this](const httplib::Request& req, httplib::Response& res) { input(req, res); });
    server.Post("/prompt", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    server.Post("/camera", [this](const httplib::Request& req, httplib::Response& res) { camera(req, res); });
}

void DisplayServer::Impl::input(const httplib::Request& req, httplib::Response& res) {
    const std::string kind = req.matches[1].str();
    if (kind != "tap" && kind != "type" && kind != "key" && kind != "alert")
        return sendError(res, 404, "there is no input \"" + kind + "\"");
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
    if (streams.fetch_add(1) >= kMaxEventStreams) {
        streams.fetch_sub(1);
        return sendError(res, 503, "too many pages follow the display");
    }
    auto seen = std::make_shared<std::optional<std::uint64_t>>();
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, seen](std::size_t, httplib::DataSink& sink) {
            if (*seen) {
                std::uint64_t now = state.waitForChange(**seen, kKeepAlive);
                if (state.isClosed()) {
                    sink.done();
                    return true;
                }
                if (now == **seen) return sink.write(": keep-alive\n\n", 15);
            }
            std::uint64_t sequence = 0;
            std::string message = "event: state\ndata: " + state.stateJson(&sequence) + "\n\n";
            *seen = sequence;
            return sink.write(message.data(), message.size());
        },
        [this](bool) { streams.fetch_sub(1); });
}

void DisplayServer::Impl::answer(const httplib::Request& req, httplib::Response& res) {
    if (!prompt) return sendError(res, 404, "prompts are not shown on this display");
    if (!isJson(req)) return sendError(res, 400, "the body must be JSON (Content-Type: application/json)");
    if (req.body.size() > kMaxJsonBytes) return sendError(res, 413, "the request body is too large");
    std::string why;
    auto page = AuthenticationPrompt::parseAnswer(req.body, &why);
    if (!page) return sendError(res, 400, why);
    if (!prompt->answer(page->id, page->reply)) return sendError(res, 409, "no such prompt waits for an answer");
    sendJson(res, 200, json{{"answered", page->id}}.dump());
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

DisplayServer::DisplayServer(DisplayState& state, AuthenticationPrompt* prompt, ui::Size screen, MainRunner runOnMain)
    : impl_(std::make_unique<Impl>(state, prompt, screen, std::move(runOnMain))) {}

DisplayServer::~DisplayServer() { stop(); }

bool DisplayServer::start(int port, std::string* error) {
    // A page that goes away must not end the process when the server writes to it afterwards.
    std::signal(SIGPIPE, SIG_IGN);
    auto& server = impl_->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(DisplayServer::kMaxEventStreams + 8); };
    // Only SO_REUSEADDR: with the library's default SO_REUSEPORT a second program could bind the
    // same port and take over part of the connections; the second bind must fail instead.
    server.set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_payload_max_length(kMaxPictureBytes + 1);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    if (port == 0) {
        port_ = server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            if (error) *error = "no free port on 127.0.0.1";
            return false;
        }
    } else {
        if (!server.bind_to_port("127.0.0.1", port)) {
            if (error) *error = "port " + std::to_string(port) + " on 127.0.0.1 is in use or not allowed";
            return false;
        }
        port_ = port;
    }
    impl_->routes(port_);
    thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
    // Until the server runs, stop() would not reach it: wait for it to take connections.
    for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server.is_running()) {
        server.stop();
        thread_.join();
        if (error) *error = "the display's server did not start";
        return false;
    }
    return true;
}

void DisplayServer::stop() {
    if (!thread_.joinable()) return;
    impl_->server.stop();
    thread_.join();
}

}  // namespace platform::display
