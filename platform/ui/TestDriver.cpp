/*
 * Drives the UI for tests the way a person would and reads back what is on screen. Each input
 * method returns false or zero while the application ignores interaction events; otherwise it goes
 * through the target's own user-facing entry point: control events, gesture recognition,
 * userReplace, userReturn or an alert's actions. Taps on views first check reachability: shown on
 * screen, interaction enabled up the superview chain, and a window hit test at the view's centre
 * landing on the view or one of its descendants. Reading walks the active window, the controllers
 * presented from its root ancestor and the application's visible alert views.
 */
#include "platform/ui/TestDriver.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
bool takesTouches(const View* v) {
    // Walks the superview chain, so one ancestor with interaction disabled blocks the view.
    for (const View* x = v; x;) {
        if (!x->isUserInteractionEnabled()) return false;
        auto sup = x->superview();
        x = sup.get();
    }
    return true;
}

void collectTexts(const std::shared_ptr<View>& v, std::vector<std::string>& out) {
    // Hidden views, views at or below 0.01 alpha and everything under them are skipped.
    if (!v || v->isHidden() || v->alpha() <= 0.01) return;
    if (auto b = std::dynamic_pointer_cast<Button>(v)) {
        if (!b->currentTitle().empty()) out.push_back(b->currentTitle());
        // A button adds only its current title; its subviews are not walked, so its title label is
        // not counted twice.
        return;
    }
    if (auto l = std::dynamic_pointer_cast<Label>(v)) {
        if (!l->text().empty()) out.push_back(l->text());
    } else if (auto f = std::dynamic_pointer_cast<TextField>(v)) {
        if (!f->text().empty())
            out.push_back(f->isSecureTextEntry() ? std::string(Text::graphemeCount(f->text()), '*') : f->text());
        else if (!f->placeholder().empty())
            out.push_back(f->placeholder());
    } else if (auto n = std::dynamic_pointer_cast<NavigationBar>(v)) {
        if (!n->shownTitle().empty()) out.push_back(n->shownTitle());
    } else if (auto a = std::dynamic_pointer_cast<AlertView>(v)) {
        // its labels and buttons follow as subviews
    }
    // Depth first: a view's own text comes before its subviews' texts, in subview order.
    for (auto& s : v->subviews()) collectTexts(s, out);
}

std::vector<std::shared_ptr<ViewController>> presentationChain(const std::shared_ptr<Window>& w) {
    std::vector<std::shared_ptr<ViewController>> chain;
    if (!w || !w->rootViewController()) return chain;
    // Starts at the root ancestor's presented controller, so the root itself is not in the chain;
    // the chain runs from bottom to top.
    for (auto vc = w->rootViewController()->rootAncestor()->presentedViewController(); vc; vc = vc->presentedViewController()) {
        chain.push_back(vc);
        // The loop breaks once 33 controllers are collected, which bounds a cyclic presentation
        // chain.
        if (chain.size() > 32) break;
    }
    return chain;
}
}  // namespace

std::shared_ptr<Window> TestDriver::activeWindow() {
    auto& app = Application::shared();
    if (auto k = app.keyWindow()) return k;
    return app.firstWindow();
}

bool TestDriver::reachable(const std::shared_ptr<View>& view) {
    if (!view || Application::shared().isIgnoringInteractionEvents()) return false;
    if (!view->isVisibleOnScreen() || !takesTouches(view.get())) return false;
    auto w = view->window();
    // A view outside any window passes once the visibility and interaction checks have passed.
    if (!w) return true;
    if (w->isHidden()) return false;
    Rect b = view->bounds();
    // The hit test uses the view's centre converted into window coordinates, so a view covered at
    // its centre counts as unreachable.
    Point centre = view->convertPointToWindow({b.midX(), b.midY()});
    auto hit = w->hitTest(centre);
    return hit && (hit == view || hit->isDescendantOfView(view.get()));
}

bool TestDriver::tap(const std::shared_ptr<Control>& control) {
    if (!control || !control->isEnabled() || !reachable(control)) return false;
    // TouchDown then TouchUpInside, as a real tap sends them.
    control->sendActionsForControlEvents(ControlEventTouchDown);
    control->sendActionsForControlEvents(ControlEventTouchUpInside);
    return true;
}

bool TestDriver::tapView(const std::shared_ptr<View>& view) {
    if (!view || !reachable(view)) return false;
    for (auto& g : view->gestureRecognizers())
        if (g->isEnabled() && std::dynamic_pointer_cast<TapGestureRecognizer>(g)) {
            g->recognize();
            return true;
        }
    return false;
}

bool TestDriver::tap(const std::shared_ptr<GestureRecognizer>& gesture) {
    if (!gesture || !gesture->isEnabled()) return false;
    auto view = gesture->view();
    if (!view || !reachable(view)) return false;
    gesture->recognize();
    return true;
}

bool TestDriver::tap(const std::shared_ptr<BarButtonItem>& item) {
    if (!item || Application::shared().isIgnoringInteractionEvents()) return false;
    // No reachability check: the item's trigger decides the result.
    return item->trigger();
}

bool TestDriver::tapButtonWithTitle(const std::string& title) {
    auto w = activeWindow();
    if (!w) return false;
    std::vector<std::shared_ptr<View>> roots;
    auto& alerts = Application::shared().visibleAlertViews();
    // Candidate roots in search order: alert views from the most recent, then presented
    // controllers from the topmost, then the window.
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it) roots.push_back(*it);
    auto chain = presentationChain(w);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if ((*it)->viewIfLoaded()) roots.push_back((*it)->viewIfLoaded());
    roots.push_back(w);
    for (auto& r : roots)
        if (auto b = findButton(r, title)) return tap(b);
    return false;
}

std::size_t TestDriver::typeText(const std::shared_ptr<TextField>& field, const std::string& text) {
    if (!field || Application::shared().isIgnoringInteractionEvents()) return 0;
    std::size_t accepted = 0;
    // One replace per grapheme at the current selection, so a rejected grapheme does not stop the
    // rest; the count is how many were accepted.
    for (auto& g : Text::graphemes(text))
        if (field->userReplace(field->selectedRange(), g)) ++accepted;
    return accepted;
}

bool TestDriver::pasteText(const std::shared_ptr<TextField>& field, const std::string& text) {
    if (!field || Application::shared().isIgnoringInteractionEvents()) return false;
    return field->userReplace(field->selectedRange(), text);
}

bool TestDriver::replaceText(const std::shared_ptr<TextField>& field, Range range, const std::string& text) {
    if (!field || Application::shared().isIgnoringInteractionEvents()) return false;
    return field->userReplace(range, text);
}

bool TestDriver::deleteBackward(const std::shared_ptr<TextField>& field) {
    if (!field || Application::shared().isIgnoringInteractionEvents()) return false;
    Range sel = field->selectedRange();
    // A non-empty selection is deleted as a whole.
    if (sel.length > 0) return field->userReplace(sel, "");
    if (sel.location == 0) return false;
    std::size_t len = Text::utf16Length(field->text());
    // At the end of the text, the whole last grapheme goes: with "a👍" (UTF-16 length 3) and the
    // caret at 3, the last grapheme is 2 units, so Range{1, 2} is removed.
    if (sel.location == len) {
        auto gs = Text::graphemes(field->text());
        std::size_t n = Text::utf16Length(gs.back());
        return field->userReplace(Range{len - n, n}, "");
    }
    // Elsewhere, one UTF-16 unit before the caret is removed.
    return field->userReplace(Range{sel.location - 1, 1}, "");
}

bool TestDriver::pressReturn(const std::shared_ptr<TextField>& field) {
    if (!field || Application::shared().isIgnoringInteractionEvents()) return false;
    return field->userReturn();
}

std::shared_ptr<AlertController> TestDriver::presentedAlert() {
    std::vector<std::shared_ptr<Window>> windows;
    // The key window is searched first and is also searched again through windows(); the topmost
    // alert controller in a chain wins.
    if (auto k = Application::shared().keyWindow()) windows.push_back(k);
    for (auto& w : Application::shared().windows()) windows.push_back(w);
    for (auto& w : windows) {
        auto chain = presentationChain(w);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            if (auto a = std::dynamic_pointer_cast<AlertController>(*it)) return a;
    }
    return nullptr;
}

bool TestDriver::chooseAlertAction(const std::string& title) {
    if (Application::shared().isIgnoringInteractionEvents()) return false;
    auto alert = presentedAlert();
    return alert && alert->chooseAction(title);
}

std::shared_ptr<AlertView> TestDriver::visibleAlertView() {
    auto& alerts = Application::shared().visibleAlertViews();
    // The most recently shown alert view counts as the visible one.
    return alerts.empty() ? nullptr : alerts.back();
}

bool TestDriver::clickAlertViewButton(long index) {
    auto a = visibleAlertView();
    return a && !Application::shared().isIgnoringInteractionEvents() && a->clickButtonAtIndex(index);
}

bool TestDriver::clickAlertViewButton(const std::string& title) {
    auto a = visibleAlertView();
    return a && !Application::shared().isIgnoringInteractionEvents() && a->clickButtonWithTitle(title);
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
    collectTexts(w, out);
    // Order: the window's tree, then each presented controller's loaded view from bottom to top,
    // then alert views.
    for (auto& vc : presentationChain(w))
        if (vc->viewIfLoaded()) collectTexts(vc->viewIfLoaded(), out);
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
    // The root itself is checked before its subviews.
    if (auto b = std::dynamic_pointer_cast<Button>(root); b && b->currentTitle() == title && b->isVisibleOnScreen()) return b;
    for (auto& b : root->findSubviews<Button>())
        if (b->currentTitle() == title && b->isVisibleOnScreen()) return b;
    return nullptr;
}

std::shared_ptr<TextField> TestDriver::findTextField(const std::shared_ptr<View>& root, const std::string& placeholder) {
    if (!root) return nullptr;
    // Matches by exact placeholder, even when the field already has text.
    for (auto& f : root->findSubviews<TextField>())
        if (f->placeholder() == placeholder && f->isVisibleOnScreen()) return f;
    return nullptr;
}

}  // namespace platform::ui
