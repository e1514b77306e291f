#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/display/Display.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestEnvironment.h"

namespace display_test {

// What came back from the display.
struct Reply {
    int status = 0;  // 0: no answer at all
    std::string body;
    std::map<std::string, std::string> headers;
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// A request as a browser page (or another site's page) would send it.
struct Request {
    std::string method = "GET";
    std::string path = "/";
    std::string body{};
    std::string contentType = "application/json";
    std::map<std::string, std::string> headers{};  // e.g. Host, Origin
};

// A fresh environment with a display on a free port and a shown key window whose root view is
// `screen()`.
class DisplayFixture : public orvella::testing::FreshTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the display (SetUp starts one with `options()`).
    void startDisplay(platform::display::DisplayOptions options);
    platform::display::DisplayOptions options() const;

    // Sends the request from another thread while this (the main) thread runs the main queue,
    // as the browser and the running program would.
    Reply send(const Request& request);
    // The same without running the main queue (for a main thread that is blocked).
    static Reply sendFrom(int port, const Request& request);
    // Follows GET /events, handing everything received so far to `more` after each piece,
    // until it returns false; returns what was received.
    static std::string followEvents(int port, const std::function<bool(const std::string&)>& more);
    Reply post(const std::string& path, const std::string& body) { return send({"POST", path, body}); }
    // The state the page draws now (after a fresh look at the view tree).
    nlohmann::json state();

    // A button that counts its taps.
    std::shared_ptr<platform::ui::Button> countingButton(const std::string& title, platform::ui::Rect frame, int* taps);
    // A window made key, with a plain root controller; its view is returned.
    std::shared_ptr<platform::ui::View> newScreen();
    std::shared_ptr<platform::ui::View> screen() const { return root_->view(); }

    std::unique_ptr<platform::display::Display> display;
    std::shared_ptr<platform::ui::Window> window;

private:
    std::shared_ptr<platform::ui::ViewController> root_;
};

// A raw TCP connection to the display on loopback, for clients that misbehave (idle sockets,
// heads sent a byte at a time) and for pages that go away. Each send goes out as it was made
// (no Nagle delay), so bytes sent one at a time leave one at a time.
class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes);
    // Reads until the text has come, the server closed the connection or the time is up;
    // returns what came.
    std::string readUntil(const std::string& text, std::chrono::milliseconds timeout);
    // Reads one reply whole, its head and the body its Content-Length declares (until the server
    // closed the connection or the time is up); returns what came.
    std::string readReply(std::chrono::milliseconds timeout);
    // Whether the server closes the connection within the time (what comes meanwhile is read).
    bool closedWithin(std::chrono::milliseconds timeout);
    void close();

private:
    // Reads what comes until `enough` holds of it, the server closed the connection or the time
    // is up.
    std::string readWhile(const std::function<bool(const std::string&)>& enough, std::chrono::milliseconds timeout);

    int fd_ = -1;
};

// Every node of a snapshot's view tree, depth first (the window, then the legacy alert views).
void forEachNode(const nlohmann::json& view, const std::function<void(const nlohmann::json&)>& visit);

// PNG bytes of a QR code with the text. `speckled`: the white is strewn with light grey, which
// packs badly, so the picture is large (a camera's picture rather than a drawing).
platform::foundation::Bytes qrPng(const std::string& text, bool speckled = false);

}  // namespace display_test
