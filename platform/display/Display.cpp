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
#include "platform/display/ShownViews.h"
#include "platform/display/ViewTreeSnapshot.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/localauth/Authenticator.h"
#include "platform/media/CaptureDevice.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::display {

using foundation::RunLoop;
using nlohmann::json;

namespace {

// The display's own refusal while the key prompt shows. It shares its name with the hit test's
// refusal of a view that something else lies over, so it brings its own words.
constexpr const char* kCoveredReason = "the key prompt covers the screen";
constexpr const char* kCoveredWords = "Answer the key prompt first.";

// What lies over a field that typing was refused for ("covered"): an alert, a sheet or a card
// that asks the person something, or anything else laid over the screen.
enum class Cover { Other, Alert };

// What the page tells the person about refused typing or a refused key, by the refusal's name:
// they met a field, not a point of the screen. Null when the general words say it.
const char* typingWords(const std::string& refusal, const InputCommand& input, Cover cover) {
    const bool backspace = input.kind() == InputCommand::Kind::Key && input.key() == InputCommand::Key::Backspace;
    if (refusal == "declined") {
        if (input.kind() == InputCommand::Kind::Type) return "The field did not take what you typed.";
        return backspace ? "There is nothing to delete in the field." : "The field does not take Enter.";
    }
    if (refusal == "nothing to touch") return "No field is editing: tap one, then type.";
    if (refusal == "not shown") return "That field is no longer editing: tap the field you mean, then type.";
    if (refusal == "covered")
        return cover == Cover::Alert ? "An alert lies over the field: answer it, then type."
                                     : "Something lies over the field: close it, then type.";
    return nullptr;
}

// What the page tells the person about a refused input, by the refusal's name (and, for typing
// and keys, the input and what lies over its field); the reply keeps the technical reason beside
// it (the page's input log shows it).
std::string plainWords(const std::string& refusal, const InputCommand* input = nullptr, Cover cover = Cover::Other) {
    if (input && (input->kind() == InputCommand::Kind::Type || input->kind() == InputCommand::Kind::Key))
        if (const char* words = typingWords(refusal, *input, cover)) return words;
    static const std::pair<const char*, const char*> kWords[] = {
        {"covered", "Something lies over that: answer or close it first."},
        {"answered", "That prompt was answered already."},
        {"stale", "The screen changed before your tap arrived. Look again, then tap."},
        {"early", "That appeared just now: read it, then tap again."},
        {"restarted", "The app restarted: this is its new screen. Look again, then tap."},
        {"unknown state", "The page is ahead of the app. Look again, then tap."},
        {"not drawn", "That had not appeared yet when you tapped. Look again, then tap."},
        {"background", "You left the app. Come back to it first (beside the screen)."},
        {"nothing to touch", "Nothing there responds."},
        {"declined", "Nothing there responds to a tap."},
        {"disabled", "That is not available right now."},
        {"ignoring interaction", "The app is busy. Wait a moment, then tap again."},
        {"no key window", "The app shows nothing to tap yet."},
        {"not in the key window", "That is not on the screen."},
        {"hidden", "That is not on the screen."},
        {"takes no touches", "Nothing there responds to a tap."},
        {"outside the visible area", "That is out of view. Scroll to it first."},
        {"not shown", "That is not on the screen any more."},
    };
    for (const auto& [name, words] : kWords)
        if (refusal == name) return words;
    return "The app did not take that.";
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

    // What lies over the screen (alerts, sheets, what else was presented or laid on the window
    // over the root controller's view, legacy alert views): when the page was first told of it
    // (main thread only). A tap answers one that asks something (a modal view) only once the
    // page had drawn it and it has been shown for the double-tap interval: the finger of a double
    // tap on the button that brought it up never answers it. When is the shared clock's steady
    // reading: a wall clock set back or forward neither holds an answer off nor lets one in early.
    struct ShownLayer {
        std::weak_ptr<ui::View> view;
        std::uint64_t sequence;
        foundation::Ticks at;
    };
    std::vector<ShownLayer> layers;

    // Posts a look at the view tree to the main queue every refresh interval, one at a time:
    // in the queue's order, so a busy queue delays it no more than the work before it.
    std::thread ticker;
    std::mutex tickMutex;
    std::condition_variable tickWake;
    bool tickQueued = false;
    bool tickStop = false;

    // The views of the snapshot published last, to tell where the next one differs (main thread).
    ShownViews published;

    void refresh(DisplayState::Change change = DisplayState::Change::Screen) {
        if (!running) return;
        ShownViews now;
        std::string snapshot = ViewTreeSnapshot::take(&now);
        auto areas = ShownViews::changedAreas(published, now);
        if (state.publishSnapshot(std::move(snapshot), change, std::move(areas))) published = std::move(now);
        noteLayers();
    }

    // The layers over the screen now, topmost first.
    static std::vector<std::shared_ptr<ui::View>> layersOverScreen() {
        std::vector<std::shared_ptr<ui::View>> out;
        auto& app = ui::Application::shared();
        auto window = app.keyWindow();
        if (!window || window->isHidden()) return out;
        auto shown = [](const ui::View& v) { return !v.isHidden() && v.alpha() > 0.01; };
        const auto& alerts = app.visibleAlertViews();
        for (auto it = alerts.rbegin(); it != alerts.rend(); ++it)
            if (*it && (*it)->window() == window && shown(**it)) out.push_back(*it);
        auto root = window->rootViewController();
        auto screen = root ? root->viewIfLoaded() : nullptr;
        const auto subviews = window->subviews();
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
            if (*it && *it != screen && shown(**it)) out.push_back(*it);
        return out;
    }

    // Keeps when each layer over the screen was first published; forgets those that went.
    void noteLayers() {
        auto now = layersOverScreen();
        layers.erase(std::remove_if(layers.begin(), layers.end(),
                                    [&](const ShownLayer& l) {
                                        auto v = l.view.lock();
                                        return !v || std::find(now.begin(), now.end(), v) == now.end();
                                    }),
                     layers.end());
        for (auto& v : now) {
            auto known = std::find_if(layers.begin(), layers.end(), [&](const ShownLayer& l) { return l.view.lock() == v; });
            if (known == layers.end())
                layers.push_back({v, state.viewSequence(), foundation::Clock::shared()->steadyTicks()});
        }
    }

    // The layer over the screen that holds the view; nullptr when it lies on the screen itself.
    const ShownLayer* layerHolding(const std::shared_ptr<ui::View>& view) const {
        for (auto v = view; v; v = v->superview())
            for (const auto& l : layers)
                if (l.view.lock() == v) return &l;
        return nullptr;
    }

    bool shownLongEnough(foundation::Ticks since) const {
        return foundation::Clock::shared()->steadyTicks() - since >= foundation::ticksFromSeconds(options.answerDelay);
    }

    // A reply of the display's own refusing an input: its refusal name, the technical reason, the
    // person's words, and the state the page should draw.
    std::string refusal(const char* name, const std::string& reason, const std::string& words) const {
        return json{{"seq", state.sequence()}, {"start", state.start()}, {"landed", false}, {"refusal", name},
                    {"reason", reason}, {"message", words}}
            .dump();
    }
    std::string refusal(const char* name, const std::string& reason) const { return refusal(name, reason, plainWords(name)); }

    std::string coveredByPrompt() const { return refusal("covered", kCoveredReason, kCoveredWords); }

    // Refusals that need nothing of the main thread (any thread): an input made on another
    // start of the display, or naming a state the display has not reached.
    std::optional<std::string> refusedOutright(const std::optional<std::string>& start, std::optional<std::uint64_t> seen) const {
        if (start && *start != state.start())
            return refusal("restarted", "the page drew another start of the display (the program restarted)");
        if (seen && *seen > state.sequence())
            return refusal("unknown state", "the page names state " + std::to_string(*seen) + ", the display has reached " +
                                                std::to_string(state.sequence()));
        return std::nullopt;
    }

    // Whether an answer to what lies in the layer may count (main thread): the page had drawn
    // the layer at `seen` and it has been shown for the double-tap interval.
    std::optional<std::string> refusedTooSoon(const ShownLayer& layer, std::optional<std::uint64_t> seen) const {
        if (seen && *seen < layer.sequence)
            return refusal("not drawn", "the page had not drawn what the tap meets (state " + std::to_string(layer.sequence) +
                                            ") when the person tapped (state " + std::to_string(*seen) + ")");
        if (!shownLongEnough(layer.at))
            return refusal("early", "what the tap meets has been shown for less than the double-tap interval");
        return std::nullopt;
    }

    bool promptShows() const { return prompt && prompt->current() != "null"; }

    // The prompt came up (any thread; the screen under it was looked at first when it was asked
    // on the main thread). The input whose delivery asked for it is answered now: the prompt is
    // its outcome. Inputs still waiting for the main thread are refused and never run.
    void promptShown() {
        if (foundation::isMainThread()) {
            if (performing) {
                json delivered{{"seq", state.sequence()}, {"start", state.start()}, {"landed", true}, {"prompt", true}};
                if (!performingTarget.empty()) delivered["target"] = performingTarget;
                performing->answer(delivered.dump());
            }
        }
        std::list<std::shared_ptr<Call>> refused;
        {
            std::lock_guard lock(callsMutex);
            refused.swap(queued);
        }
        for (auto& call : refused) call->answer(coveredByPrompt());
    }

    // Main thread: carries the input out, unless the prompt covers the screen, the page drew a
    // screen older than the app's, or the input would answer what was shown too short a time.
    std::string carryOut(const InputCommand& command, const std::shared_ptr<Call>& call) {
        if (command.touchesScreen() && promptShows()) return coveredByPrompt();
        // The tree the input meets, laid out and published: the page hears of it even when the
        // input is refused.
        refresh();
        if (auto refused = refusedOutright(command.start(), command.seen())) return *refused;
        // While the app is away nothing on the screen takes an input, whatever state the page drew
        // (leaving changed the screen too): that is the reason the person reads.
        if (command.touchesScreen() && command.kind() != InputCommand::Kind::App &&
            ui::Application::shared().applicationState() == ui::Application::State::Background)
            return refusal("background", "the app is in the background");
        if (command.namesScreen() && command.seen())
            if (auto changed = changedUnder(command))
                return refusal("stale", "what lies under the input changed since the page drew it (the page drew state " +
                                            std::to_string(*command.seen()) + ", it changed at state " +
                                            std::to_string(*changed) + ")");
        if (auto refused = refusedOverLayer(command)) return *refused;

        performing = call;
        performingTarget.clear();
        if (command.kind() == InputCommand::Kind::Tap)
            if (auto hit = ui::HitTest::viewAtPoint(command.point())) performingTarget = ui::HitTest::describe(hit);
        // Typing changes the field it types into (and what the app shows for it), and a tap on a
        // text field puts the caret there; for the page that did it that is no change of the
        // screen, so its next tap, made on the screen it drew before, is not stale: unless
        // another field (or none) is editing after it, or something was laid over the screen.
        std::shared_ptr<ui::View> editing;
        if (command.kind() == InputCommand::Kind::Type ||
            (command.kind() == InputCommand::Kind::Key && command.key() == InputCommand::Key::Backspace))
            editing = ui::View::currentFirstResponder();
        else if (command.kind() == InputCommand::Kind::Tap)
            editing = std::dynamic_pointer_cast<ui::TextField>(ui::UserInput::reactingViewAt(command.point()));
        auto over = editing ? layersOverScreen() : std::vector<std::shared_ptr<ui::View>>{};
        json outcome = json::parse(command.perform());
        performing.reset();
        const bool intoField = editing && ui::View::currentFirstResponder() == editing && layersOverScreen() == over;
        refresh(intoField ? DisplayState::Change::Field
                          : command.kind() == InputCommand::Kind::Scroll ? DisplayState::Change::Scroll
                                                                         : DisplayState::Change::Screen);
        if (outcome.value("landed", true) == false && outcome.contains("refusal")) {
            const auto name = outcome["refusal"].get<std::string>();
            outcome["message"] = plainWords(name, &command, name == "covered" ? coverOfEditingField() : Cover::Other);
        }
        // The page draws at least this state before it takes the input as done.
        outcome["seq"] = state.sequence();
        outcome["start"] = state.start();
        return outcome.dump();
    }

    // The newest state since the one the input names at which what it meets changed: what shows
    // at a tap's or a scroll's point, or the alert an alert button answers. Changes elsewhere on
    // the screen (a label counting the seconds of a countdown, say) leave the input as the person
    // meant it. A scroll meets what the page's own scrolls moved as the person expects it to (it
    // scrolls on from there); a tap does not.
    std::optional<std::uint64_t> changedUnder(const InputCommand& command) const {
        const std::uint64_t seen = *command.seen();
        if (command.kind() != InputCommand::Kind::AlertButton)
            return state.changedSince(seen, ui::Rect(command.point(), ui::Size{}), command.kind() == InputCommand::Kind::Scroll);
        std::shared_ptr<ui::View> alert = ui::UserInput::visibleAlertView();
        if (!alert)
            if (auto presented = ui::UserInput::presentedAlert()) alert = presented->viewIfLoaded();
        if (!alert) return state.changedSince(seen, ShownViews::everywhere());
        const ui::Rect bounds = alert->bounds();
        return state.changedSince(seen, ui::Rect(alert->convertPointToWindow(bounds.origin), bounds.size));
    }

    // A tap or alert button that would answer an alert, a sheet or anything else laid over the
    // screen that asks the person something (a modal view: AlertController, AlertView, or a
    // view the app marks so), when the page had not drawn it when the person tapped, or it has
    // been shown for less than the double-tap interval, is refused; it stays. A menu or a screen
    // laid over the screen that asks nothing answers at once.
    std::optional<std::string> refusedOverLayer(const InputCommand& command) const {
        std::shared_ptr<ui::View> reached;
        if (command.kind() == InputCommand::Kind::Tap) {
            // Only what the tap would set going counts: a tap on an alert's dimmed surround,
            // where nothing reacts, answers nothing.
            reached = ui::UserInput::reactingViewAt(command.point());
        } else if (command.kind() == InputCommand::Kind::AlertButton) {
            if (auto legacy = ui::UserInput::visibleAlertView()) reached = legacy;
            else if (auto alert = ui::UserInput::presentedAlert()) reached = alert->viewIfLoaded();
        }
        if (!reached) return std::nullopt;
        const ShownLayer* layer = layerHolding(reached);
        if (!layer || !asksForAnswer(reached, layer->view.lock())) return std::nullopt;
        return refusedTooSoon(*layer, command.seen());
    }

    // What lies over the field that is editing, at its middle (main thread).
    Cover coverOfEditingField() const {
        auto cover = ui::HitTest::checkView(ui::View::currentFirstResponder()).hitView;
        const ShownLayer* layer = cover ? layerHolding(cover) : nullptr;
        return layer && asksForAnswer(cover, layer->view.lock()) ? Cover::Alert : Cover::Other;
    }

    // Whether the view lies in a modal view (an alert, a sheet, a card that asks for OK) within
    // the layer over the screen.
    static bool asksForAnswer(std::shared_ptr<ui::View> view, const std::shared_ptr<ui::View>& layer) {
        for (; view; view = view->superview()) {
            if (view->accessibilityViewIsModal()) return true;
            if (view == layer) break;
        }
        return false;
    }

    // Hands the input to the main queue and waits a bounded time for its reply.
    std::optional<std::string> runOnMain(const InputCommand& command) {
        if (auto refused = refusedOutright(command.start(), command.seen())) return refused;
        if (command.touchesScreen() && promptShows()) return coveredByPrompt();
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
                call->answer(json{{"landed", false}, {"refusal", "not shown"}, {"reason", "the display has stopped"},
                                  {"message", "The app has stopped."}}
                                 .dump());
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

    // The person's answer to the key prompt (any thread): it counts only for the prompt shown,
    // once the page had drawn it and it has been shown for the double-tap interval; an earlier
    // answer is refused and the prompt stays.
    DisplayServer::Reply answerPrompt(const AuthenticationPrompt::PageAnswer& page) {
        if (auto refused = refusedOutright(page.start, page.seen)) return {200, *refused};
        const DisplayServer::Reply noSuchPrompt{409, json{{"error", "no such prompt waits for an answer"}}.dump()};
        if (!prompt) return noSuchPrompt;
        // A prompt the page drew that has been answered since (the second click of a double
        // click on Allow, an answer from another page) is gone: the person is told so, as of
        // any refused input. An id never asked is no page's answer.
        const auto answered = [&] {
            return DisplayServer::Reply{200, refusal("answered", "prompt " + std::to_string(page.id) + " was answered already")};
        };
        auto shown = state.shownPrompt();
        if (!shown || shown->id != page.id)
            return prompt->asked(page.id) && (!shown || page.id < shown->id) ? answered() : noSuchPrompt;
        if (page.seen && *page.seen < shown->sequence)
            return {200, refusal("not drawn", "the page had not drawn the prompt (state " + std::to_string(shown->sequence) +
                                                  ") when the person answered (state " + std::to_string(*page.seen) + ")")};
        if (!shownLongEnough(shown->at))
            return {200, refusal("early", "the prompt has been shown for less than the double-tap interval")};
        if (!prompt->answer(page.id, page.reply)) return answered();
        return {200, json{{"answered", page.id}, {"landed", true}, {"seq", state.sequence()}, {"start", state.start()}}.dump()};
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
        impl->prompt = std::make_shared<AuthenticationPrompt>([weak](std::string shown, std::uint64_t id) {
            auto self = weak.lock();
            if (!self) return;
            const bool showing = shown != "null";
            // The screen under the prompt first, then the prompt.
            if (showing && foundation::isMainThread()) self->refresh();
            self->state.publishPrompt(std::move(shown), id);
            if (showing) self->promptShown();
        });
    }
    ConnectionLimits limits;
    limits.headDeadline = std::chrono::milliseconds(static_cast<long long>(options.headerDeadline * 1000));
    limits.idleTimeout = std::chrono::milliseconds(static_cast<long long>(options.idleTimeout * 1000));
    ui::Size screen = ui::Screen::main().bounds().size;
    impl->server = std::make_unique<DisplayServer>(
        impl->state, impl->prompt != nullptr, screen, limits,
        [weak](const InputCommand& command) -> std::optional<std::string> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            return self->runOnMain(command);
        },
        [weak](const AuthenticationPrompt::PageAnswer& answer) -> DisplayServer::Reply {
            auto self = weak.lock();
            if (!self) return {409, json{{"error", "the display has stopped"}}.dump()};
            return self->answerPrompt(answer);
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
