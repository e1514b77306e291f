// The floor of start-up: the least a program on the platform does to serve a screen. It starts
// the display as Orvella_IOS does (the "display" section of $ORVELLA_CONFIG, the same port
// setting), launches an application whose key window holds one label, "floor", and runs the main
// loop until SIGINT or SIGTERM. bench_app starts it beside Orvella_IOS and compares the two.
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/display/Display.h"
#include "platform/display/DisplayOptions.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/foundation/StopSignals.h"

namespace {

using namespace platform::ui;

class FloorDelegate : public ApplicationDelegate {
public:
    bool didFinishLaunchingWithOptions(Application&, const platform::foundation::Value&) override {
        auto window = Window::make();
        window->setBackgroundColor(Color::whiteColor());
        auto controller = std::make_shared<ViewController>();
        auto label = std::make_shared<Label>(Rect(16, 100, 343, 40));
        label->setText("floor");
        controller->view()->addSubview(label);
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        setWindow(window);
        return true;
    }
};

}  // namespace

int main() {
    static const platform::foundation::StopSignals stopSignals;
    std::signal(SIGPIPE, SIG_IGN);
    std::thread([] {
        stopSignals.wait();
        platform::foundation::RunLoop::main().post([] { platform::foundation::RunLoop::main().stop(); });
    }).detach();

    std::string error;
    auto display = platform::display::Display::start(platform::display::DisplayOptions::fromSettings(), &error);
    if (!display) {
        std::fprintf(stderr, "display-floor: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stdout, "display: %s\n", display->url().c_str());
    std::fflush(stdout);
    // Launched, looked at by the display at once, then the main loop, as Orvella_IOS does.
    Application::shared().launch(std::make_shared<FloorDelegate>());
    display->refresh();
    platform::foundation::RunLoop::main().run();
    display->stop();
    return 0;
}
