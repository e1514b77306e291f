/*
 * Plays a test user's taps, scrolls, typing and alert choices against the live view tree. Each
 * entry point first asks HitTest whether the target can be touched or typed into, and acts only
 * when the returned TouchOutcome is a success. A refusal carries its kind, a readable reason and,
 * where known, the hit view and point. Taps at a point walk up from the hit view through
 * deliverTap, and typing goes through TextField::userReplace so the field's delegate can refuse.
 * Alert choices find a button by a tag equal to its action or button index.
 */
#include "platform/ui/UserInput.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
std::vector<std::shared_ptr<ViewController>> presentationChain(const std::shared_ptr<Window>& w) {
    std::vector<std::shared_ptr<ViewController>> chain;
    if (!w || !w->rootViewController()) return chain;
    // Follows presented controllers from the root ancestor of the window's root controller, so the
    // last entry is the topmost presentation.
    for (auto vc = w->rootViewController()->rootAncestor()->presentedViewController(); vc; vc = vc->presentedViewController()) {
        chain.push_back(vc);
        // Stops after 33 entries, which bounds the walk however long the chain is.
        if (chain.size() > 32) break;
    }
    return chain;
}

TouchOutcome declined(std::string reason, const TouchOutcome& reached) {
    // Keeps the hit view and point of the check that succeeded, so the refusal still shows where
    // the touch landed.
    return TouchOutcome::refused(TouchRefusal::Declined, std::move(reason), reached.hitView, reached.point);
}

void sendTap(Control& control) {
    control.sendActionsForControlEvents(ControlEventTouchDown);
    control.sendActionsForControlEvents(ControlEventTouchUpInside);
}

std::shared_ptr<TapGestureRecognizer> enabledTapGesture(const View& view) {
    for (auto& g : view.gestureRecognizers())
        if (auto tap = std::dynamic_pointer_cast<TapGestureRecognizer>(g); tap && tap->isEnabled()) return tap;
    return nullptr;
}

// Hands a touch that landed on `reached.hitView` to the nearest view on the way up that
// reacts to it.
TouchOutcome deliverTap(const TouchOutcome& reached) {
    // On each view a control is tried first, then an enabled tap gesture, then a selectable table
    // cell, and the first one found ends the walk; a button inside a cell therefore takes the tap
    // and the cell is not selected.
    for (auto v = reached.hitView; v; v = v->superview()) {
        if (auto control = std::dynamic_pointer_cast<Control>(v)) {
            // A disabled control ends the walk with a refusal; its superviews never get the tap.
            if (!control->isEnabled())
                return TouchOutcome::refused(TouchRefusal::Disabled, HitTest::describe(control) + " is disabled",
                                             reached.hitView, reached.point);
            if (auto field = std::dynamic_pointer_cast<TextField>(control)) {
                // A text field is sent no touch events; the tap only asks it to begin editing,
                // which it or its delegate may refuse.
                if (field->becomeFirstResponder()) return reached;
                return declined(HitTest::describe(field) + " did not begin editing", reached);
            }
            sendTap(*control);
            return reached;
        }
        if (auto gesture = enabledTapGesture(*v)) {
            gesture->recognize();
            return reached;
        }
        if (auto cell = std::dynamic_pointer_cast<TableViewCell>(v)) {
            auto table = std::dynamic_pointer_cast<TableView>(cell->superview());
            auto row = table ? table->indexPathForCell(cell) : std::nullopt;
            // A cell counts only when its superview is a table that knows the cell's index path
            // and allows selection; otherwise the walk goes on upward.
            if (row && table->allowsSelection()) {
                table->userSelectRow(*row);
                return reached;
            }
        }
    }
    return declined("nothing reacts to a tap on " + HitTest::describe(reached.hitView), reached);
}

std::shared_ptr<Button> buttonTagged(const std::shared_ptr<View>& root, long tag) {
    if (!root) return nullptr;
    for (auto& b : root->findSubviews<Button>())
        if (b->tag() == tag) return b;
    return nullptr;
}
}  // namespace

TouchOutcome UserInput::tap(const std::shared_ptr<Control>& control) {
    // The control itself gets the tap events; nothing walks up the hierarchy, and deliverTap's
    // enabled and text-field handling does not apply.
    auto outcome = HitTest::checkView(control);
    if (outcome) sendTap(*control);
    return outcome;
}

TouchOutcome UserInput::tapView(const std::shared_ptr<View>& view) {
    auto outcome = HitTest::checkView(view);
    if (!outcome) return outcome;
    auto gesture = enabledTapGesture(*view);
    // Only a tap gesture on the view itself counts; superviews are not searched.
    if (!gesture) return declined(HitTest::describe(view) + " has no enabled tap gesture recogniser", outcome);
    gesture->recognize();
    return outcome;
}

TouchOutcome UserInput::tap(const std::shared_ptr<GestureRecognizer>& gesture) {
    if (!gesture) return TouchOutcome::refused(TouchRefusal::NothingToTouch, "there is no gesture recogniser");
    auto view = gesture->view();
    if (!view)
        return TouchOutcome::refused(TouchRefusal::NothingToTouch, gesture->className() + " is on no view");
    auto outcome = HitTest::checkView(view);
    if (!outcome) return outcome;
    // The view is checked before the recogniser's enabled state, so an unreachable view is
    // reported first.
    if (!gesture->isEnabled())
        return TouchOutcome::refused(TouchRefusal::Disabled,
                                     gesture->className() + " on " + HitTest::describe(view) + " is disabled",
                                     outcome.hitView, outcome.point);
    gesture->recognize();
    return outcome;
}

TouchOutcome UserInput::tap(const std::shared_ptr<BarButtonItem>& item) {
    auto outcome = HitTest::checkBarButtonItem(item);
    if (!outcome) return outcome;
    auto action = item->action();
    // An item with a custom view skips this check and goes to deliverTap; an item without one
    // needs an action whose target is alive and whose call is set.
    if (!item->customView() && (!action || !action->targetAlive() || !action->call))
        return declined(item->description() + " has no action to send (or its target is gone)", outcome);
    return deliverTap(outcome);
}

TouchOutcome UserInput::tapRow(const std::shared_ptr<TableView>& table, IndexPath row) {
    auto outcome = HitTest::checkRow(table, row);
    if (outcome) table->userSelectRow(row);
    return outcome;
}

TouchOutcome UserInput::tapAt(Point pointInWindow) {
    // Refusals are checked in this order: ignored interaction, no key window, nothing at the
    // point.
    if (Application::shared().isIgnoringInteractionEvents())
        return TouchOutcome::refused(TouchRefusal::IgnoringInteraction, "the application ignores interaction events");
    auto window = HitTest::touchWindow();
    if (!window) return TouchOutcome::refused(TouchRefusal::NoKeyWindow, "no shown window is key");
    auto hit = HitTest::viewAtPoint(window, pointInWindow);
    if (!hit)
        return TouchOutcome::refused(TouchRefusal::NothingToTouch, "nothing takes a touch at that point", nullptr,
                                     pointInWindow);
    return deliverTap(TouchOutcome::landedOn(hit, pointInWindow));
}

std::shared_ptr<View> UserInput::reactingViewAt(Point pointInWindow) {
    auto window = HitTest::touchWindow();
    if (!window) return nullptr;
    // Picks the view deliverTap would hand a tap to, without acting; a disabled control is still
    // returned here, where deliverTap would refuse it.
    for (auto v = HitTest::viewAtPoint(window, pointInWindow); v; v = v->superview()) {
        if (std::dynamic_pointer_cast<Control>(v) || enabledTapGesture(*v)) return v;
        if (auto cell = std::dynamic_pointer_cast<TableViewCell>(v)) {
            auto table = std::dynamic_pointer_cast<TableView>(cell->superview());
            if (table && table->indexPathForCell(cell) && table->allowsSelection()) return v;
        }
    }
    return nullptr;
}

TouchOutcome UserInput::scrollAt(Point pointInWindow, Point delta) {
    if (Application::shared().isIgnoringInteractionEvents())
        return TouchOutcome::refused(TouchRefusal::IgnoringInteraction, "the application ignores interaction events");
    auto window = HitTest::touchWindow();
    if (!window) return TouchOutcome::refused(TouchRefusal::NoKeyWindow, "no shown window is key");
    std::shared_ptr<ScrollView> innermost;
    // Walks outward over enabled scroll views, and the first whose scrollBy reports movement is
    // the result, so an inner view that cannot move passes the scroll to an outer one.
    for (auto v = HitTest::viewAtPoint(window, pointInWindow); v; v = v->superview()) {
        auto scroll = std::dynamic_pointer_cast<ScrollView>(v);
        if (!scroll || !scroll->isScrollEnabled()) continue;
        if (!innermost) innermost = scroll;
        if (scroll->scrollBy(delta)) return TouchOutcome::landedOn(scroll, pointInWindow);
    }
    // When none moved, the innermost enabled scroll view is still reported as landed on, so
    // scrolling past an edge is not a refusal.
    if (innermost) return TouchOutcome::landedOn(innermost, pointInWindow);
    return TouchOutcome::refused(TouchRefusal::NothingToTouch, "nothing scrolls at that point", nullptr, pointInWindow);
}

TouchOutcome UserInput::scroll(const std::shared_ptr<ScrollView>& scrollView, Point delta) {
    auto outcome = HitTest::checkView(scrollView);
    if (!outcome) return outcome;
    if (!scrollView->isScrollEnabled()) return declined(HitTest::describe(scrollView) + " does not scroll", outcome);
    scrollView->scrollBy(delta);
    // The outcome names the scroll view as the hit view, whatever view the check reported.
    outcome.hitView = scrollView;
    return outcome;
}

TypingOutcome UserInput::typeText(const std::shared_ptr<TextField>& field, const std::string& text) {
    TypingOutcome typed{0, HitTest::checkTyping(field)};
    if (!typed.outcome) return typed;
    // Each grapheme is a separate edit at the current caret, so the delegate sees one
    // user-perceived character at a time; a refused one is skipped and later ones still go in.
    for (auto& g : Text::graphemes(text))
        if (field->userReplace(field->selectedRange(), g)) ++typed.accepted;
    // Declined only when some text was given and not one grapheme went in; typing "" succeeds with
    // nothing accepted.
    if (typed.accepted == 0 && !text.empty())
        typed.outcome = declined(HitTest::describe(field) + " took none of the typed text", typed.outcome);
    return typed;
}

TouchOutcome UserInput::pasteText(const std::shared_ptr<TextField>& field, const std::string& text) {
    auto outcome = HitTest::checkTyping(field);
    // The whole text is one edit, so the delegate accepts or refuses it as a whole.
    if (outcome && !field->userReplace(field->selectedRange(), text))
        outcome = declined(HitTest::describe(field) + " refused the pasted text", outcome);
    return outcome;
}

TouchOutcome UserInput::replaceText(const std::shared_ptr<TextField>& field, Range range, const std::string& text) {
    auto outcome = HitTest::checkTyping(field);
    if (outcome && !field->userReplace(range, text))
        outcome = declined(HitTest::describe(field) + " refused the replacement", outcome);
    return outcome;
}

TouchOutcome UserInput::deleteBackward(const std::shared_ptr<TextField>& field) {
    auto outcome = HitTest::checkTyping(field);
    if (!outcome) return outcome;
    Range sel = field->selectedRange();
    bool done;
    if (sel.length > 0) {
        done = field->userReplace(sel, "");
    } else if (sel.location == 0) {
        done = false;
    } else if (sel.location == Text::utf16Length(field->text())) {
        auto gs = Text::graphemes(field->text());
        std::size_t n = Text::utf16Length(gs.back());
        done = field->userReplace(Range{sel.location - n, n}, "");
    } else {
        // Elsewhere only the one UTF-16 unit before the caret is removed; when that unit is the
        // second half of a surrogate pair, replacingRange refuses the range and the press deletes
        // nothing.
        done = field->userReplace(Range{sel.location - 1, 1}, "");
    }
    if (!done) outcome = declined(HitTest::describe(field) + " deleted nothing", outcome);
    return outcome;
}

TouchOutcome UserInput::pressReturn(const std::shared_ptr<TextField>& field) {
    auto outcome = HitTest::checkTyping(field);
    if (outcome && !field->userReturn()) outcome = declined(HitTest::describe(field) + " declined the return key", outcome);
    return outcome;
}

std::shared_ptr<AlertController> UserInput::presentedAlert() {
    std::vector<std::shared_ptr<Window>> windows;
    // The key window is searched before the application's windows, in their order.
    if (auto k = Application::shared().keyWindow()) windows.push_back(k);
    for (auto& w : Application::shared().windows()) windows.push_back(w);
    for (auto& w : windows) {
        auto chain = presentationChain(w);
        // Searches from the topmost presentation down, so the most recently presented alert is
        // found.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            if (auto a = std::dynamic_pointer_cast<AlertController>(*it)) return a;
    }
    return nullptr;
}

TouchOutcome UserInput::chooseAlertAction(const std::string& title) {
    auto alert = presentedAlert();
    if (!alert) return TouchOutcome::refused(TouchRefusal::NotShown, "no alert is presented");
    const auto& actions = alert->actions();
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < actions.size(); ++i)
        if (actions[i]->title() == title && (!index || (!actions[*index]->isEnabled() && actions[i]->isEnabled()))) index = i;
    if (!index)
        return TouchOutcome::refused(TouchRefusal::NothingToTouch, "the alert has no action \"" + title + "\"");
    if (!actions[*index]->isEnabled())
        return TouchOutcome::refused(TouchRefusal::Disabled, "the alert's action \"" + title + "\" is disabled");
    // The alert's button is found by a tag equal to the chosen action's index.
    auto button = buttonTagged(alert->viewIfLoaded(), static_cast<long>(*index));
    if (!button)
        return TouchOutcome::refused(TouchRefusal::NotShown, "the alert shows no button for \"" + title + "\"");
    // The tap goes through HitTest, so a button that cannot be touched is refused there.
    return tap(button);
}

std::shared_ptr<AlertView> UserInput::visibleAlertView() {
    auto& alerts = Application::shared().visibleAlertViews();
    // The last visible alert view is taken as the frontmost.
    return alerts.empty() ? nullptr : alerts.back();
}

TouchOutcome UserInput::clickAlertViewButton(long index) {
    auto alert = visibleAlertView();
    if (!alert) return TouchOutcome::refused(TouchRefusal::NotShown, "no alert view is shown");
    if (index < 0 || index >= alert->numberOfButtons())
        return TouchOutcome::refused(TouchRefusal::NothingToTouch,
                                     "the alert view has no button " + std::to_string(index));
    // The button is looked up among the alert view's subviews by a tag equal to the index.
    return tap(buttonTagged(alert, index));
}

TouchOutcome UserInput::clickAlertViewButton(const std::string& title) {
    auto alert = visibleAlertView();
    if (!alert) return TouchOutcome::refused(TouchRefusal::NotShown, "no alert view is shown");
    for (long i = 0; i < alert->numberOfButtons(); ++i)
        if (alert->buttonTitleAtIndex(i) == title) return clickAlertViewButton(i);
    return TouchOutcome::refused(TouchRefusal::NothingToTouch, "the alert view has no button \"" + title + "\"");
}

}  // namespace platform::ui
