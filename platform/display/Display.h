#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/display/DisplayOptions.h"

namespace platform::display {

// The device's screen and touch for a person: the key window served as one page on
// 127.0.0.1 that any browser on this machine opens, drawn on the 375 x 812 point screen and
// redrawn after every change of the view tree (server-sent events), with taps, typing and
// alert buttons going back to the main run loop through UserInput, the hit test and delivery of
// a person's input that the tests drive too. The local-authentication prompt shows on the page (allow, cancel, wrong
// attempt), and a picture chosen on the page is the camera's next frame.
//
// A program starts it on the main thread once the run loop exists, usually before it runs:
//
//     auto display = Display::start(DisplayOptions::fromSettings(), &error);
//     std::cout << "display: " << display->url() << std::endl;
//     Application::main(argc, argv, delegate);
//
// The view tree is read only on the main thread: a look at it is queued on the main queue every
// refresh interval, and taken after every input and right before the main thread waits in the
// key prompt; the server serves the last look, so the page (and the prompt) keep working while
// the main thread is busy or waits for a person. While the prompt shows it covers the screen:
// inputs are refused ("the key prompt covers the screen"), none is kept to run after it. The
// prompt, and an alert, a sheet or anything else laid over the screen that asks the person
// something (a modal view), takes an answer only once the page had drawn it and it has been shown
// for the double-tap interval; a menu or a screen that asks nothing answers at once. A tap, scroll
// or alert button made on a state the app has changed since is refused only where the screen
// changed under it. Every state names this
// start of the display (a random identity), so a page open across a restart of the program draws
// the new start at once, and inputs made on another start are refused.
class Display {
public:
    // Starts serving (main thread). nullptr, with the reason in *error, when the port cannot
    // be bound.
    static std::unique_ptr<Display> start(const DisplayOptions& options, std::string* error = nullptr);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // The bound port (the chosen one when the options asked for 0).
    int port() const;
    // "http://127.0.0.1:<port>/"
    std::string url() const;
    // Looks at the view tree now (main thread); the page hears of it when it changed.
    void refresh();
    // The sequence number of what the page shows now (it grows with every change).
    std::uint64_t sequence() const;
    // Stops serving (main thread): pages stop receiving, waiting prompts are cancelled, the
    // prompt and the camera are given back. The destructor stops too.
    void stop();
    // Connections open now, waiting or served (for tests).
    std::size_t openConnections() const;

    struct Impl;

private:
    explicit Display(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::display
