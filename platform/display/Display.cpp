#include "platform/display/Display.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/display/AuthenticationPrompt.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/DisplayState.h"
#include "platform/display/InputCommand.h"
#include "platform/display/ViewTreeSnapshot.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/localauth/Authenticator.h"
#include "platform/media/CaptureDevice.h"
#include "platform/ui/Screen.h"

namespace platform::display {

using foundation::RunLoop;

struct Display::Impl : std::enable_shared_from_this<Impl> {
    DisplayOptions options;
    DisplayState state;
    std::shared_ptr<AuthenticationPrompt> prompt;
    std::unique_ptr<DisplayServer> server;
    std::shared_ptr<foundation::Timer> timer;
    std::shared_ptr<media::CaptureDevice> camera;
    bool running = false;  // main thread

    void refresh() {
        if (running) state.publishSnapshot(ViewTreeSnapshot::take());
    }

    // Hands the input to the main queue and waits a bounded time for its reply.
    std::optional<std::string> runOnMain(const InputCommand& command) {
        struct Call {
            std::mutex mutex;
            std::condition_variable done;
            std::optional<std::string> reply;
        };
        auto call = std::make_shared<Call>();
        std::weak_ptr<Impl> weak = weak_from_this();
        RunLoop::main().post([weak, call, command] {
            std::string reply = R"({"landed":false,"refusal":"not shown","reason":"the display has stopped"})";
            if (auto self = weak.lock(); self && self->running) {
                std::string outcome = command.perform();
                self->refresh();
                // The page draws at least this state before it takes the input as done.
                reply = "{\"seq\":" + std::to_string(self->state.sequence()) + "," + outcome.substr(1);
            }
            {
                std::lock_guard lock(call->mutex);
                call->reply = std::move(reply);
            }
            call->done.notify_all();
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.inputWait);
        std::unique_lock lock(call->mutex);
        // Wakes now and then so that a stopping display does not wait out the whole bound.
        while (!call->reply && !state.isClosed() && std::chrono::steady_clock::now() < deadline)
            call->done.wait_for(lock, std::chrono::milliseconds(50), [&] { return call->reply.has_value(); });
        return call->reply;
    }

    void stop() {
        if (!running) return;
        running = false;
        if (timer) timer->invalidate();
        timer.reset();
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
            if (auto self = weak.lock()) self->state.publishPrompt(std::move(shown));
        });
    }
    ui::Size screen = ui::Screen::main().bounds().size;
    impl->server = std::make_unique<DisplayServer>(impl->state, impl->prompt.get(), screen,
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
    impl->refresh();
    impl->timer = foundation::Timer::scheduledTimer(options.refreshInterval, true, [weak](foundation::Timer&) {
        if (auto self = weak.lock()) self->refresh();
    });
    return std::unique_ptr<Display>(new Display(std::move(impl)));
}

int Display::port() const { return impl_->server ? impl_->server->port() : 0; }

std::string Display::url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }

void Display::refresh() { impl_->refresh(); }

std::uint64_t Display::sequence() const { return impl_->state.sequence(); }

void Display::stop() { impl_->stop(); }

}  // namespace platform::display
