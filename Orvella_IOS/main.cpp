// The program Orvella_IOS: runs the application's main loop with AppDelegate as the application
// delegate, on the configuration of the run command ($ORVELLA_CONFIG, else config.json in the
// data directory), until SIGINT or SIGTERM ends it; the display shows the key window to a person
// in a browser; the push connection is closed and the user defaults and the keychain are written
// out before it exits (status 1 when the user defaults cannot be). It holds the data directory's
// lock while it runs: a second start on the same directory leaves at once, naming the process
// that holds it. A configuration that cannot be used stops it at the start with one line naming
// the file and what is wrong, status 1.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

#include "Orvella_IOS/App/AppDelegate.h"
#include "Orvella_IOS/App/InstallationDeviceToken.h"
#include "Orvella_IOS/App/OrvellaScreens.h"
#include "Orvella_IOS/App/ProgramConfiguration.h"
#include "Orvella_IOS/Resources/OrvellaResources.h"
#include "platform/display/Display.h"
#include "platform/display/DisplayOptions.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/DataDirectoryLock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/StopSignals.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/notify/MessagingClient.h"
#include "platform/security/KeychainStore.h"
#include "platform/ui/Application.h"

// LeakSanitizer's check, present only in a sanitizer build.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace {

// The device screen for a person: the key window served as a page on 127.0.0.1 (the "display"
// section of the settings: "enabled", default true; "port", default 8700, 0 for any free one).
std::unique_ptr<platform::display::Display> startDisplayIfConfigured() {
    auto enabled = platform::foundation::Settings::shared().get("display.enabled");
    if (enabled.isBool() && !enabled.boolValue()) return nullptr;
    std::string error;
    auto display = platform::display::Display::start(platform::display::DisplayOptions::fromSettings(), &error);
    if (!display) std::fprintf(stderr, "Orvella_IOS: the display could not start: %s\n", error.c_str());
    else std::fprintf(stdout, "display: %s\n", display->url().c_str());
    return display;
}

// The system's side of remote notifications: once the app has registered for them, the device
// token of this installation (made once, kept in the keychain) is delivered to it.
void deliverDeviceTokenAfterRegistration() {
    platform::foundation::RunLoop::main().post([] {
        auto& app = platform::ui::Application::shared();
        if (!app.isRegisteredForRemoteNotifications()) return;
        app.deliverDeviceToken(orvella::InstallationDeviceToken::loadOrMake(
            [](const std::string& line) { std::fprintf(stderr, "Orvella_IOS: %s\n", line.c_str()); }));
    });
}

// The platform's threads (the network thread, the worker pool) live as long as the process.
// Running the libraries' exit-time clean-up while they may still be at work (OpenSSL's frees its
// global state) would pull that state away under them, so the program leaves without it, once
// its stores are written and its output flushed. A sanitizer build checks for leaks first.
[[noreturn]] void leaveWithoutExitTimeCleanUp(int status) {
    std::fflush(nullptr);
    if (&__lsan_do_leak_check) __lsan_do_leak_check();
    std::_Exit(status);
}

}  // namespace

int main() {
    // A file that reaches the process's size limit (ulimit -f) fails its write with EFBIG, which
    // each store reports with its file and cause, instead of the signal ending the program without
    // a word, its stores half written. Before anything is written: the lock file comes first.
    std::signal(SIGXFSZ, SIG_IGN);
    // One process per data directory: a second one would rewrite the stores from its own copy.
    std::string refusal;
    auto dataDirectoryLock =
        platform::foundation::DataDirectoryLock::acquire(platform::foundation::DataDirectory::path(), &refusal);
    if (!dataDirectoryLock) {
        std::fprintf(stderr, "Orvella_IOS: %s\n", refusal.c_str());
        return 1;
    }
    // A configuration that cannot be used stops the program before it starts anything; the file
    // is left as it is.
    if (auto problem = orvella::ProgramConfiguration::problem()) {
        std::fprintf(stderr, "Orvella_IOS: %s\n", problem->c_str());
        return 1;
    }
    // Every thread started from here on leaves SIGINT and SIGTERM to the watcher below.
    const platform::foundation::StopSignals signals;
    std::signal(SIGPIPE, SIG_IGN);
    // The main thread may be waiting for a person (the key prompt on the display blocks it):
    // when the loop has not ended 10 s after the signal, the program leaves without the last
    // write-out (the stores are written on every change already).
    // The watcher waits for the end of the write-out itself, so the program leaves as soon as it
    // is done.
    struct Ending {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
    } ending;
    std::thread watcher([&signals, &ending] {
        signals.wait();
        {
            std::lock_guard lock(ending.mutex);
            if (ending.finished) return;
        }
        platform::foundation::RunLoop::main().post([] { platform::foundation::RunLoop::main().stop(); });
        std::unique_lock lock(ending.mutex);
        if (ending.changed.wait_for(lock, std::chrono::seconds(10), [&ending] { return ending.finished; })) return;
        std::fprintf(stderr, "Orvella_IOS: the main thread is still busy; leaving now\n");
        std::_Exit(0);
    });

    // The app's wiring, before anything can make a screen; the launch refuses to start without it.
    orvella::OrvellaScreens::install();
    orvella::OrvellaResources::registerResources();
    auto display = startDisplayIfConfigured();
    std::fprintf(stdout, "Orvella_IOS running (pid %d); SIGINT or SIGTERM ends it\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    // Application::main's launch and loop. The display looks at the window as soon as launching
    // has finished (the notification comes before the application becomes active, whose work,
    // such as writing the inactivity timer to the user defaults, changes nothing shown), so the
    // log-in screen is served at once, not a refresh interval later; and once more after the
    // launch, in case becoming active changed the window.
    auto& notifications = platform::foundation::NotificationCenter::defaultCenter();
    auto firstLook = notifications.addObserver("UIApplicationDidFinishLaunchingNotification",
                                               [&display](const platform::foundation::Notification&) {
                                                   if (display) display->refresh();
                                               });
    platform::ui::Application::shared().launch(std::make_shared<orvella::AppDelegate>());
    notifications.removeObserver(firstLook);
    if (display) display->refresh();
    // Right after the launch, once the log-in screen is served: the first start creates the
    // keychain here, which the log-in screen does not wait for.
    deliverDeviceTokenAfterRegistration();
    platform::foundation::RunLoop::main().run();
    int status = 0;

    if (display) display->stop();
    platform::notify::MessagingClient::messaging().disconnect();
    // The store has said why a write failed; the program's status says that its last changes
    // are not on disk.
    if (!platform::foundation::UserDefaults::standard().synchronize()) {
        std::fprintf(stderr, "Orvella_IOS: the user defaults could not be written at the end; their last changes are lost\n");
        status = 1;
    }
    platform::security::KeychainStore::shared().close();
    // The watcher may still wait for a signal when the loop ended another way.
    {
        std::lock_guard lock(ending.mutex);
        ending.finished = true;
    }
    ending.changed.notify_all();
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    leaveWithoutExitTimeCleanUp(status);
}
