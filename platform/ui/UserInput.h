#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/HitTest.h"

namespace platform::ui {

class AlertController;
class AlertView;
class BarButtonItem;
class Button;
class Control;
class GestureRecognizer;
class ScrollView;
class TableView;
class TextField;
class View;
class ViewController;

// What typing did: the count of characters the field accepted, and the outcome (landed when
// typing reached the field and it took at least one character, or the text was empty).
struct TypingOutcome {
    std::size_t accepted = 0;
    TouchOutcome outcome;
};

// What a person does on the screen: taps, scrolls, typing and alert choices, delivered as the
// screen delivers them. The display hands a person's input from the browser to it, and tests
// drive screens through it (TestDriver). Every action first asks HitTest (HitTest.h) whether a
// person could reach its target, and refuses what a person could not do: a target in no window
// or outside the key window, hidden, transparent, without user interaction (itself or an
// ancestor), disabled, outside its superviews' bounds, covered by another view (alerts,
// presented screens, overlays), a bar item no shown bar carries, a row the table lacks, or
// anything while the application ignores interaction events. Each action returns a
// TouchOutcome: it converts to true when the action landed, and otherwise carries the refusal
// and a sentence saying why. Typing returns the count of characters the field accepted together
// with its outcome (TypingOutcome). Main thread only.
class UserInput {
public:
    // A tap on a control (checkView): sends touch-down and touch-up-inside.
    static TouchOutcome tap(const std::shared_ptr<Control>& control);
    // A tap on a view with tap gesture recognisers (checkView): fires the first enabled one.
    static TouchOutcome tapView(const std::shared_ptr<View>& view);
    // A tap on the view of the recogniser (checkView): fires the recogniser.
    static TouchOutcome tap(const std::shared_ptr<GestureRecognizer>& gesture);
    // A tap on a bar button item shown in a navigation bar of the key window
    // (checkBarButtonItem): its action runs with the item as sender, or its custom control
    // gets the touch. Declined when the item has no action or its target is gone.
    static TouchOutcome tap(const std::shared_ptr<BarButtonItem>& item);
    // A tap on a row (checkRow): selects it and tells the table's delegate.
    static TouchOutcome tapRow(const std::shared_ptr<TableView>& table, IndexPath row);
    // A tap at a point of the key window, as the display sends it: the view HitTest finds
    // there, or the nearest of its ancestors that reacts, gets it: an enabled control (a text
    // field begins editing, any other control gets touch-down and touch-up-inside), an enabled
    // tap gesture recogniser, or a table row. Refused (Disabled) on a disabled control and
    // (Declined) where nothing reacts.
    static TouchOutcome tapAt(Point pointInWindow);
    // What a tap at the point would reach and set going, without tapping: the nearest view on
    // the way up from the topmost one there that reacts (a control, a text field, a tap gesture
    // recogniser, a selectable table row); nullptr when nothing there reacts.
    static std::shared_ptr<View> reactingViewAt(Point pointInWindow);
    // A scroll at a point of the key window (a mouse wheel, or a finger dragged by -delta): the
    // innermost scroll view under the point, among the view HitTest finds there and its
    // ancestors, that can move by the delta moves, as far as its edges allow; when none can,
    // the innermost scrolling one keeps still (it is at its edge). hitView is the scroll view.
    // Refused (NothingToTouch) where no enabled scroll view lies under the point.
    static TouchOutcome scrollAt(Point pointInWindow, Point delta);
    // A scroll of the scroll view (checkView first), as far as its edges allow.
    static TouchOutcome scroll(const std::shared_ptr<ScrollView>& scrollView, Point delta);

    // Typing (checkTyping): each user-perceived character is one edit at the caret (the
    // delegate decides each). Returns how many characters were accepted, and the outcome: why
    // typing was refused (or Declined when the field took none of them).
    static TypingOutcome typeText(const std::shared_ptr<TextField>& field, const std::string& text);
    // Pasting: one edit of the whole text at the caret (or over the selection).
    static TouchOutcome pasteText(const std::shared_ptr<TextField>& field, const std::string& text);
    // Replacing a UTF-16 range (a selection) with a text in one edit.
    static TouchOutcome replaceText(const std::shared_ptr<TextField>& field, Range range, const std::string& text);
    // Deleting the character before the caret (or the selection).
    static TouchOutcome deleteBackward(const std::shared_ptr<TextField>& field);
    // The return key: Declined when the delegate's should-return says no.
    static TouchOutcome pressReturn(const std::shared_ptr<TextField>& field);

    // The alert controller on top of the key window's presentations (any window when there
    // is no key window); nullptr when none.
    static std::shared_ptr<AlertController> presentedAlert();
    // Taps the button of the presented alert's action with the title (the first enabled one
    // when several share it). Refused when no alert is presented (NotShown), there is no
    // such action (NothingToTouch), the action is disabled, or its button cannot be reached.
    static TouchOutcome chooseAlertAction(const std::string& title);
    // The newest legacy alert view on screen; nullptr when none.
    static std::shared_ptr<AlertView> visibleAlertView();
    // Taps the button at the index (or with the title) of the newest legacy alert view.
    static TouchOutcome clickAlertViewButton(long index);
    static TouchOutcome clickAlertViewButton(const std::string& title);
};

}  // namespace platform::ui
