#include "platform/display/Display.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/display/AuthenticationPrompt.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/DisplayState.h"
#include "platform/display/InputCommand.h"
#include "platform/display/ViewTreeSnapshot.h"
#include "platform/foundation/RunLoop.h"
#include "platform/localauth/Authenticator.h"
#include "platform/media/CaptureDevice.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/Screen.h"

namespace platform::display {

using foundation::RunLoop;
using nlohmann::json;

namespace {

constexpr const char* kCoveredReason = "the key prompt covers the screen";

std::string refusal(const char* name, const std::string& reason, std::uint64_t seq) {
    return json{{"seq", seq}, {"landed", false}, {"refusal", name}, {"reason", reason}}.dump();
}

}  // namespace

// One input on its way to the main thread and back.
struct Call {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::string> reply;

    // The first answer counts; later ones (the input ran on after an early answer) are dropped.
    void answer(std::string text) {
        {
            std::lock_guard lock(mutex);
            if (reply) return;
            reply = std::move(text);
        }
        done.notify_all();
    }
};

struct Display::Impl : std::enable_shared_from_this<Impl> {
    DisplayOptions options;
    DisplayState state;
    std::shared_ptr<AuthenticationPrompt> prompt;
    std::unique_ptr<DisplayServer> server;
    std::shared_ptr<media::CaptureDevice> camera;
    bool running = false;  // main thread

    // Inputs posted to the main queue and not begun yet, refused at once when the key prompt
    // comes up (they never run after it).
    std::mutex callsMutex;
    std::list<std::shared_ptr<Call>> queued;
    // The input the main thread carries out now, and what it reaches (main thread only).
    std::shared_ptr<Call> performing;
    std::string performingTarget;

    // Posts a look at the view tree to the main queue every refresh interval, one at a time:
    // in the queue's order, so a busy queue delays it no more than the work before it.
    std::thread ticker;
    std::mutex tickMutex;
    std::condition_variable tickWake;
    bool tickQueued = false;
    bool tickStop = false;

    void refresh() {
        if (running) state.publishSnapshot(ViewTreeSnapshot::take());
    }

    bool promptShows() const { return prompt && prompt->current() != "null"; }

    // The prompt came up (any thread; the screen under it was looked at first when it was asked
    // on the main thread). The input whose delivery asked for it is answered now: the prompt is
    // its outcome. Inputs still waiting for the main thread are refused and never run.
    void promptShown() {
        if (foundation::isMainThread()) {
            if (performing) {
                json delivered{{"seq", state.sequence()}, {"landed", true}, {"prompt", true}};
                if (!performingTarget.empty()) delivered["target"] = performingTarget;
                performing->answer(delivered.dump());
            }
        }
        std::list<std::shared_ptr<Call>> refused;
        {
            std::lock_guard lock(callsMutex);
            refused.swap(queued);
        }
        for (auto& call : refused) call->answer(refusal("covered", kCoveredReason, state.sequence()));
    }

    // Main thread: carries the input out, unless the prompt covers the screen or the page drew
    // a screen older than the app's.
    std::string carryOut(const InputCommand& command, const std::shared_ptr<Call>& call) {
        if (command.touchesScreen() && promptShows()) return refusal("covered", kCoveredReason, state.sequence());
        // The tree the input meets, laid out and published: the page hears of it even when the
        // input is refused.
        refresh();
        const bool positional = command.kind() == InputCommand::Kind::Tap || command.kind() == InputCommand::Kind::AlertButton;
        if (positional && command.seen() && state.viewSequence() > *command.seen())
            return refusal("stale",
                           "the screen changed since the page drew it (the page drew state " + std::to_string(*command.seen()) +
                               ", the app shows state " + std::to_string(state.viewSequence()) + "): look again",
                           state.sequence());
        performing = call;
        performingTarget.clear();
        if (command.kind() == InputCommand::Kind::Tap)
            if (auto hit = ui::HitTest::viewAtPoint(command.point())) performingTarget = ui::HitTest::describe(hit);
        std::string outcome = command.perform();
        performing.reset();
        refresh();
        // The page draws at least this state before it takes the input as done.
        return "{\"seq\":" + std::to_string(state.sequence()) + "," + outcome.substr(1);
    }

    // Hands the input to the main queue and waits a bounded time for its reply.
    std::optional<std::string> runOnMain(const InputCommand& command) {
        if (command.touchesScreen() && promptShows()) return refusal("covered", kCoveredReason, state.sequence());
        auto call = std::make_shared<Call>();
        if (command.touchesScreen()) {
            std::lock_guard lock(callsMutex);
            queued.push_back(call);
        }
        std::weak_ptr<Impl> weak = weak_from_this();
        RunLoop::main().post([weak, call, command] {
            auto self = weak.lock();
            if (self) {
                std::lock_guard lock(self->callsMutex);
                auto it = std::find(self->queued.begin(), self->queued.end(), call);
                if (it != self->queued.end()) self->queued.erase(it);
                else if (command.touchesScreen()) return;  // refused while it waited: it never runs
            }
            if (!self || !self->running) {
                call->answer(R"({"landed":false,"refusal":"not shown","reason":"the display has stopped"})");
                return;
            }
            call->answer(self->carryOut(command, call));
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.inputWait);
        std::unique_lock lock(call->mutex);
        // Wakes now and then so that a stopping display does not wait out the whole bound.
        while (!call->reply && !state.isClosed() && std::chrono::steady_clock::now() < deadline)
            call->done.wait_for(lock, std::chrono::milliseconds(50), [&] { return call->reply.has_value(); });
        return call->reply;
    }

    void startTicker() {
        std::weak_ptr<Impl> weak = weak_from_this();
        const auto interval = std::chrono::duration<double>(options.refreshInterval);
        ticker = std::thread([this, weak, interval] {
            std::unique_lock lock(tickMutex);
            while (!tickStop) {
                tickWake.wait_for(lock, interval, [&] { return tickStop; });
                if (tickStop || tickQueued) continue;
                tickQueued = true;
                RunLoop::main().post([weak] {
                    auto self = weak.lock();
                    if (!self) return;
                    {
                        std::lock_guard lock(self->tickMutex);
                        self->tickQueued = false;
                    }
                    self->refresh();
                });
            }
        });
    }

    void stopTicker() {
        {
            std::lock_guard lock(tickMutex);
            tickStop = true;
        }
        tickWake.notify_all();
        if (ticker.joinable()) ticker.join();
    }

    ~Impl() { stopTicker(); }

    void stop() {
        if (!running) return;
        running = false;
        RunLoop::main().setBeforeWaiting(nullptr);
        stopTicker();
        state.close();
        if (prompt) {
            prompt->close();
            localauth::Authenticator::shared().setPrompt(nullptr);
        }
        if (server) server->stop();
        if (camera && media::CaptureDevice::defaultDeviceWithMediaType(media::MediaTypeVideo) == camera)
            media::CaptureDevice::setDefaultVideoDevice(nullptr);
        camera.reset();
    }
};

Display::Display(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Display::~Display() { stop(); }

std::unique_ptr<Display> Display::start(const DisplayOptions& options, std::string* error) {
    auto impl = std::make_shared<Impl>();
    impl->options = options;
    std::weak_ptr<Impl> weak = impl;

    if (options.promptOnPage) {
        impl->prompt = std::make_shared<AuthenticationPrompt>([weak](std::string shown) {
            auto self = weak.lock();
            if (!self) return;
            const bool showing = shown != "null";
            // The screen under the prompt first, then the prompt.
            if (showing && foundation::isMainThread()) self->refresh();
            self->state.publishPrompt(std::move(shown));
            if (showing) self->promptShown();
        });
    }
    ConnectionLimits limits;
    limits.headDeadline = std::chrono::milliseconds(static_cast<long long>(options.headerDeadline * 1000));
    limits.idleTimeout = std::chrono::milliseconds(static_cast<long long>(options.idleTimeout * 1000));
    ui::Size screen = ui::Screen::main().bounds().size;
    impl->server = std::make_unique<DisplayServer>(impl->state, impl->prompt.get(), screen, limits,
                                                   [weak](const InputCommand& command) -> std::optional<std::string> {
                                                       auto self = weak.lock();
                                                       if (!self) return std::nullopt;
                                                       return self->runOnMain(command);
                                                   });
    if (!impl->server->start(options.port, error)) return nullptr;

    impl->running = true;
    if (impl->prompt) {
        auto prompt = impl->prompt;
        localauth::Authenticator::shared().setPrompt([prompt](const std::string& reason) { return prompt->ask(reason); });
    }
    if (options.cameraOnPage && !media::CaptureDevice::defaultDeviceWithMediaType(media::MediaTypeVideo)) {
        impl->camera = std::make_shared<media::CaptureDevice>("display-camera", "Camera of the display");
        media::CaptureDevice::setDefaultVideoDevice(impl->camera);
    }
    // The page hears of what a batch of the app's work changed as soon as the batch is done; the
    // ticker still looks now and then, for changes no work on the main queue made.
    RunLoop::main().setBeforeWaiting([weak] {
        if (auto self = weak.lock()) self->refresh();
    });
    impl->refresh();
    impl->startTicker();
    return std::unique_ptr<Display>(new Display(std::move(impl)));
}

int Display::port() const { return impl_->server ? impl_->server->port() : 0; }

std::string Display::url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }

void Display::refresh() { impl_->refresh(); }

std::uint64_t Display::sequence() const { return impl_->state.sequence(); }

void Display::stop() { impl_->stop(); }

std::size_t Display::openConnections() const { return impl_->server ? impl_->server->openConnections() : 0; }

}  // namespace platform::display
