/*
 * Reads and drives the test screen through the platform's view tree. Text collection walks a view
 * depth first, skipping hidden or near-transparent subtrees, and screenTexts runs it over the
 * active window and then each visible alert view. tapButtonWithTitle gathers matching shown
 * buttons from the key window's alert views and then from the window itself. It taps the first one
 * the hit test accepts, and otherwise returns the first refusal. The animation log is one
 * process-wide vector, filled by the view animation observer after startAnimationLog and cleared
 * when the process state's test-helper layer is reset.
 */
#include "support/ui/TestDriver.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "support/ProcessState.h"

namespace platform::ui {

namespace {
void collectTexts(const std::shared_ptr<View>& v, std::vector<std::string>& out) {
    // An alpha of 0.01 or less counts as hidden, and the whole subtree is skipped along with it.
    if (!v || v->isHidden() || v->alpha() <= 0.01) return;
    if (auto b = std::dynamic_pointer_cast<Button>(v)) {
        if (!b->currentTitle().empty()) out.push_back(b->currentTitle());
        // A button contributes only its current title; returning here keeps its inner views from
        // adding that title a second time.
        return;
    }
    if (auto l = std::dynamic_pointer_cast<Label>(v)) {
        if (!l->text().empty()) out.push_back(l->text());
    } else if (auto f = std::dynamic_pointer_cast<TextField>(v)) {
        // Secure text shows one asterisk per grapheme, so a five-grapheme password reads as
        // "*****" whatever its byte length.
        if (!f->text().empty())
            out.push_back(f->isSecureTextEntry() ? std::string(Text::graphemeCount(f->text()), '*') : f->text());
        else if (!f->placeholder().empty())
            out.push_back(f->placeholder());
    } else if (auto n = std::dynamic_pointer_cast<NavigationBar>(v)) {
        if (!n->shownTitle().empty()) out.push_back(n->shownTitle());
    } else if (auto a = std::dynamic_pointer_cast<AlertView>(v)) {
        // its labels and buttons follow as subviews
    }
    for (auto& s : v->subviews()) collectTexts(s, out);
}

// Shown buttons with the title under the root, the topmost first.
void collectButtons(const std::shared_ptr<View>& root, const std::string& title, std::vector<std::shared_ptr<Button>>& out) {
    std::vector<std::shared_ptr<Button>> all;
    if (auto b = std::dynamic_pointer_cast<Button>(root)) all.push_back(b);
    for (auto& b : root->findSubviews<Button>()) all.push_back(b);
    // Walking the list backwards puts the buttons that findSubviews yields last at the front, so
    // later subviews are tried before earlier ones and before the root.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->currentTitle() == title && (*it)->isVisibleOnScreen()) out.push_back(*it);
}

std::vector<AnimationRecord>& animationRecords() {
    // The vector is created on first use and never freed; on that first use it registers a clear
    // with the TestHelpers layer of ProcessState, so each reset empties it.
    static auto* records = [] {
        auto* r = new std::vector<AnimationRecord>;
        orvella::testing::ProcessState::addLayer(orvella::testing::ProcessState::Layer::TestHelpers, [r] { r->clear(); });
        return r;
    }();
    return *records;
}

void recordAnimation(const AnimationRecord& record) { animationRecords().push_back(record); }

}  // namespace

const std::vector<AnimationRecord>& TestDriver::animationLog() { return animationRecords(); }

void TestDriver::startAnimationLog() {
    // Clearing before installing the observer makes the log start at this call, dropping anything
    // recorded since an earlier start.
    animationRecords().clear();
    View::setAnimationObserver(&recordAnimation);
}

std::shared_ptr<Window> TestDriver::activeWindow() {
    auto& app = Application::shared();
    if (auto k = app.keyWindow()) return k;
    return app.firstWindow();
}

TouchOutcome TestDriver::tapButtonWithTitle(const std::string& title) {
    auto key = Application::shared().keyWindow();
    if (!key) return TouchOutcome::refused(TouchRefusal::NoKeyWindow, "no window is key");
    std::vector<std::shared_ptr<Button>> candidates;
    auto& alerts = Application::shared().visibleAlertViews();
    // Alert views are searched from the end of the visible list, only those on the key window, and
    // all before the window's own tree, so an alert's button wins over a same-titled button behind
    // it.
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it)
        if ((*it)->window() == key) collectButtons(*it, title, candidates);
    collectButtons(key, title, candidates);
    if (candidates.empty())
        return TouchOutcome::refused(TouchRefusal::NothingToTouch, "no shown button is titled \"" + title + "\"");
    std::optional<TouchOutcome> first;
    for (auto& b : candidates) {
        // The first refusal is kept so that, when no candidate is reachable, the caller learns why
        // the topmost one failed; candidates is non-empty here, so first is always set by the
        // final return.
        auto outcome = HitTest::checkView(b);
        if (outcome) return tap(b);
        if (!first) first = outcome;
    }
    return *first;
}

std::vector<std::string> TestDriver::visibleTexts(const std::shared_ptr<View>& root) {
    std::vector<std::string> out;
    collectTexts(root, out);
    return out;
}

std::vector<std::string> TestDriver::screenTexts() {
    auto w = activeWindow();
    std::vector<std::string> out;
    if (!w) return out;
    collectTexts(w, out);  // presented controllers' views lie on the window
    for (auto& a : Application::shared().visibleAlertViews()) collectTexts(a, out);
    return out;
}

bool TestDriver::screenShows(const std::string& text) {
    for (auto& t : screenTexts())
        if (t == text) return true;
    return false;
}

std::shared_ptr<Label> TestDriver::findLabel(const std::shared_ptr<View>& root, const std::string& text) {
    if (!root) return nullptr;
    for (auto& l : root->findSubviews<Label>())
        if (l->text() == text && l->isVisibleOnScreen() && !std::dynamic_pointer_cast<Button>(l->superview())) return l;
    return nullptr;
}

std::shared_ptr<Button> TestDriver::findButton(const std::shared_ptr<View>& root, const std::string& title) {
    if (!root) return nullptr;
    // The root itself is checked first, so a button passed as the root can match.
    if (auto b = std::dynamic_pointer_cast<Button>(root); b && b->currentTitle() == title && b->isVisibleOnScreen()) return b;
    for (auto& b : root->findSubviews<Button>())
        if (b->currentTitle() == title && b->isVisibleOnScreen()) return b;
    return nullptr;
}

std::shared_ptr<TextField> TestDriver::findTextField(const std::shared_ptr<View>& root, const std::string& placeholder) {
    if (!root) return nullptr;
    for (auto& f : root->findSubviews<TextField>())
        if (f->placeholder() == placeholder && f->isVisibleOnScreen()) return f;
    return nullptr;
}

}  // namespace platform::ui
