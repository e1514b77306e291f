/*
 * Test helpers for driving a display server from unit tests. DisplayFixture starts a Display with
 * a fresh key window and sends HTTP requests from a worker thread while the test thread pumps
 * `env`, so work the server queues for the main thread can finish. RawConnection is a bare
 * loopback TCP socket for byte-level checks, with every read bounded by a deadline. The free
 * helpers walk the view tree returned by /state and render text as a QR code PNG.
 */
#include "DisplayTestSupport.h"

#include <algorithm>
#include <cctype>
#include <future>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <qrencode.h>
#include <stb_image_write.h>

#include "platform/foundation/RunLoop.h"

namespace display_test {

using namespace platform::ui;
using platform::display::Display;
using platform::display::DisplayOptions;

void DisplayFixture::SetUp() {
    newScreen();
    startDisplay(options());
}

void DisplayFixture::TearDown() { display.reset(); }

DisplayOptions DisplayFixture::options() const {
    DisplayOptions o;
    // Port 0 is passed through; startDisplay then asserts that the running display reports a
    // positive port.
    o.port = 0;
    o.inputWait = 20;  // the test's main thread runs the main queue while it waits
    return o;
}

void DisplayFixture::startDisplay(DisplayOptions o) {
    // Destroys any earlier display before starting the next, so a test can restart with other
    // options.
    display.reset();
    std::string error;
    display = Display::start(o, &error);
    // ASSERT_* returns from this void function on failure, and the message shows the error
    // reported by start.
    ASSERT_TRUE(display) << error;
    ASSERT_GT(display->port(), 0);
}

std::shared_ptr<View> DisplayFixture::newScreen() {
    root_ = std::make_shared<ViewController>();
    window = Window::make();
    window->setRootViewController(root_);
    window->makeKeyAndVisible();
    return root_->view();
}

// Blocking call meant for a worker thread. Any method other than "POST" is sent as GET. If the
// transport fails, a default Reply is returned. For repeated header names, the last value wins.
Reply DisplayFixture::sendFrom(int port, const Request& request) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    httplib::Headers headers(request.headers.begin(), request.headers.end());
    httplib::Result result = request.method == "POST"
                                 ? client.Post(request.path.c_str(), headers, request.body, request.contentType.c_str())
                                 : client.Get(request.path.c_str(), headers);
    Reply reply;
    if (!result) return reply;
    reply.status = result->status;
    reply.body = result->body;
    for (const auto& [k, v] : result->headers) reply.headers[k] = v;
    return reply;
}

// Streams /events and hands `more` the whole text received so far after each chunk. Returning
// false stops the stream; otherwise the 20-second read timeout ends it.
std::string DisplayFixture::followEvents(int port, const std::function<bool(const std::string&)>& more) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(20);
    std::string received;
    client.Get("/events", [&](const char* data, std::size_t n) {
        received.append(data, n);
        return more(received);
    });
    return received;
}

Reply DisplayFixture::send(const Request& request) {
    int port = display->port();
    // The request is captured by copy, so the worker thread does not depend on the caller's
    // object.
    auto pending = std::async(std::launch::async, [port, request] { return sendFrom(port, request); });
    // Pumps until the reply is ready, with a limit of 30. After that, get() blocks until sendFrom
    // returns.
    env.pump([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30);
    return pending.get();
}

nlohmann::json DisplayFixture::state() {
    display->refresh();
    auto reply = send({"GET", "/state"});
    // EXPECT rather than ASSERT, so the body is still parsed when the status is wrong.
    EXPECT_EQ(reply.status, 200);
    return reply.json();
}

// `taps` must outlive the button, because each touch-up-inside increments it through the pointer.
std::shared_ptr<Button> DisplayFixture::countingButton(const std::string& title, Rect frame, int* taps) {
    auto b = std::make_shared<Button>(frame);
    b->setTitle(title, ControlStateNormal);
    b->addTarget(TargetAction::block("counted", [taps](const platform::foundation::ObjectRef&) { ++*taps; }),
                 ControlEventTouchUpInside);
    return b;
}

RawConnection::RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a failed connect fd_ becomes -1, so send returns false and reads return empty.
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
    int noDelay = 1;
    // Disables Nagle so small test writes are sent at once.
    if (fd_ >= 0) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

RawConnection::~RawConnection() { close(); }

void RawConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RawConnection::send(const std::string& bytes) {
    // A partial send counts as failure.
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Reads until `enough` accepts the data, the deadline passes, poll times out, or the peer closes
// or errors. It returns whatever arrived, and `enough` is first called on an empty string.
std::string RawConnection::readWhile(const std::function<bool(const std::string&)>& enough,
                                     std::chrono::milliseconds timeout) {
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fd_ >= 0 && !enough(received)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

std::string RawConnection::readUntil(const std::string& text, std::chrono::milliseconds timeout) {
    return readWhile([&](const std::string& received) { return received.find(text) != std::string::npos; }, timeout);
}

std::string RawConnection::readReply(std::chrono::milliseconds timeout) {
    return readWhile(
        [](const std::string& received) {
            const std::size_t end = received.find("\r\n\r\n");
            if (end == std::string::npos) return false;
            // Keeps the head through the last header's CRLF and lowercases it, so the field search
            // ignores case.
            std::string head = received.substr(0, end + 2);
            std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
            const std::size_t field = head.find("\r\ncontent-length:");
            if (field == std::string::npos) return true;
            // 17 is the length of "\r\ncontent-length:", and stoul skips the spaces after it. With
            // the blank line at offset 40 and a length of 5, the reply is complete at 49 bytes.
            const std::size_t length = std::stoul(head.substr(field + 17));
            return received.size() >= end + 4 + length;
        },
        timeout);
}

// Drains incoming data. It returns true on EOF, a recv error, or an already closed socket, and
// false when the deadline passes first.
bool RawConnection::closedWithin(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fd_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
    }
    return true;
}

// Visits objects in depth-first pre-order: the window tree, then each alert view. Non-object
// entries are skipped along with their subtrees.
void forEachNode(const nlohmann::json& view, const std::function<void(const nlohmann::json&)>& visit) {
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& n) {
        if (!n.is_object()) return;
        visit(n);
        if (n.contains("children"))
            for (const auto& c : n["children"]) walk(c);
    };
    walk(view["window"]);
    for (const auto& a : view["alertViews"]) walk(a);
}

platform::foundation::Bytes qrPng(const std::string& text, bool speckled) {
    // Version 0 lets the library pick the size; this uses level M, 8-bit mode, and case-sensitive
    // text. A null result gives empty bytes.
    QRcode* qr = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!qr) return {};
    // Adds a 4-module quiet zone on each side. For example, width 21 at scale 6 gives (21+8)*6 =
    // 174 pixels.
    const int scale = speckled ? 12 : 6, size = (qr->width + 8) * scale;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(size) * size, 255);
    // The fixed seed makes the speckled background, gray values from 224 to 255, the same on every
    // run.
    std::minstd_rand speckles(7);
    if (speckled)
        for (auto& p : pixels) p = static_cast<unsigned char>(224 + speckles() % 32);
    for (int y = 0; y < qr->width; ++y)
        for (int x = 0; x < qr->width; ++x)
            if (qr->data[y * qr->width + x] & 1)
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        pixels[static_cast<std::size_t>((y + 4) * scale + dy) * size + (x + 4) * scale + dx] = 0;
    QRcode_free(qr);
    platform::foundation::Bytes png;
    stbi_write_png_to_func(
        [](void* context, void* data, int n) {
            auto* out = static_cast<platform::foundation::Bytes*>(context);
            out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + n);
        },
        &png, size, size, 1, pixels.data(), size);
    return png;
}

}  // namespace display_test
