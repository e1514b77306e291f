#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/display/AuthenticationPrompt.h"
#include "platform/display/PageConnections.h"
#include "platform/ui/Geometry.h"

namespace platform::display {

class DisplayState;
class InputCommand;

// The display's HTTP side, on 127.0.0.1 only (PageConnections carries the connections and
// reads each request whole with a PageRequestReader; the routes here answer it, in replies that
// PageReply writes, each with the page's rules):
//   GET  /, /display.css, /display.js, /pictures.js   the page
//   GET  /state                                       the state as JSON (DisplayState)
//   GET  /events                                      the state again after every change
//                                                     (server-sent events "state"; "alive"
//                                                     with the sequence number when quiet)
//   POST /input/tap|scroll|type|key|alert|app         an input (InputCommand, JSON body)
//   POST /web-layout                                  the size the page laid a web view's
//                                                     content out at (InputCommand)
//   POST /prompt                                      the answer to the authentication prompt
//                                                     (AuthenticationPrompt::PageAnswer)
//   POST /camera                                      a PNG or JPEG picture as the camera's
//                                                     next frame for every running session
// A head that cannot be framed gets 400, a head with an Expect 417, a head over the limit 431,
// each at the byte that decides it; a head the RequestGuard refuses gets 403 and a body larger
// than its route takes 413, both as soon as the head has come, before any of the body is read or
// room is held for it; each of these closes the connection. A picture being read holds room only
// for what came of it (ConnectionLimits says how long and how much). Only a request read whole
// reaches the routes. A malformed input gets 400 with a sentence saying why and changes nothing.
// Nothing here touches a view: inputs go to the main thread through `runOnMain`, and the page is
// served from the last state, so the page and the prompt keep working while the main thread waits
// for a person. An event stream ends as soon as its page has gone, so a reload never waits for
// the slot of the page it replaced.
class DisplayServer {
public:
    // Carries an input out on the main thread and returns its reply (JSON), or absent when the
    // main thread did not get to it in time (the input stays queued).
    using MainRunner = std::function<std::optional<std::string>(const InputCommand&)>;
    // A status and its JSON body.
    struct Reply {
        int status;
        std::string body;
    };
    // Answers the prompt as the page asked, or says why not.
    using PromptAnswerer = std::function<Reply(const AuthenticationPrompt::PageAnswer&)>;

    // At most this many pages receive events at once; more get 503.
    static constexpr int kMaxEventStreams = 8;
    // The largest picture the camera takes; larger uploads get 413. Two of them fit the
    // connections' budget for large bodies (ConnectionLimits::largeBodyBudget).
    static constexpr std::size_t kMaxPictureBytes = 8 * 1024 * 1024;

    // `prompts`: whether prompts are shown on the page (else /prompt answers 404).
    DisplayServer(DisplayState& state, bool prompts, ui::Size screen, ConnectionLimits limits, MainRunner runOnMain,
                  PromptAnswerer answerPrompt);
    ~DisplayServer();
    DisplayServer(const DisplayServer&) = delete;
    DisplayServer& operator=(const DisplayServer&) = delete;

    // Binds 127.0.0.1 at the port (0: a free one) and serves from threads of its own.
    bool start(int port, std::string* error);
    int port() const { return port_; }
    // Stops serving; event streams end and every connection closes.
    void stop();

    // Connections open now (for tests).
    std::size_t openConnections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace platform::display
