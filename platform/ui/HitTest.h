#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Geometry.h"

namespace platform::ui {

class BarButtonItem;
class TableView;
class TextField;
class View;
class Window;

// Why a person could not touch something. None: the touch lands.
enum class TouchRefusal {
    None,
    NothingToTouch,       // no view, item, row, button or action to touch
    IgnoringInteraction,  // the application ignores interaction events
    NoKeyWindow,          // no key window, or the key window is hidden
    NotInKeyWindow,       // in no window (never added, removed, popped) or in another window
    Hidden,               // hidden or transparent (alpha 0.01 or less), itself or an ancestor
    NoTouch,              // user interaction is off on it or on an ancestor
    Disabled,             // a disabled control or bar item; a table that allows no selection
    OutsideVisibleArea,   // no part of it lies inside all its superviews' bounds (scrolled away,
                          // off screen, inside a container too small to hold it)
    Covered,              // another view takes the touch at every point tried
    NotShown,             // a bar item that no navigation bar of the key window shows; a row
                          // the table does not have; an alert that is not presented
    Declined,             // the touch landed but the target turned it down (a text field's
                          // delegate refused the edit, nothing there reacts to a tap)
};

// The short name of a refusal ("covered", "hidden", ...), for messages.
const char* touchRefusalName(TouchRefusal refusal);
std::ostream& operator<<(std::ostream& out, TouchRefusal refusal);

// What a touch (or typing) would do: land on its target, or be refused with a reason. It
// converts to bool (true when it landed), so `if (UserInput::tap(b))` reads as before; a test
// asserts on `refusal` and reads `reason` when it needs the why.
struct TouchOutcome {
    TouchRefusal refusal = TouchRefusal::None;
    // Empty when the touch lands; else one sentence naming the target and the cause, e.g.
    // `Button "OK" is covered by View <AlertController> at (187.5, 406)`.
    std::string reason;
    // The view the touch goes to at `point`: the target or one of its descendants when it
    // lands, the covering view when covered; nullptr when no point was tried.
    std::shared_ptr<View> hitView;
    // The point tried, in the key window's coordinates.
    Point point;

    bool landed() const { return refusal == TouchRefusal::None; }
    explicit operator bool() const { return landed(); }

    static TouchOutcome landedOn(std::shared_ptr<View> hit, Point point);
    static TouchOutcome refused(TouchRefusal refusal, std::string reason, std::shared_ptr<View> hit = nullptr,
                                Point point = {});
};

// "landed at (x, y)" or "refused (covered): <reason>", so that test failures say why.
std::ostream& operator<<(std::ostream& out, const TouchOutcome& outcome);

// The one hit test of the screen layer. A person's input (UserInput: the display's, and the
// tests' through TestDriver) goes through it, so that a test and a person reach exactly the
// same views.
//
// Only the key window takes touches. In it, from the top: the legacy alert views shown on it
// (newest first; each takes every touch: inside it its buttons, outside it the alert itself),
// then the window's subviews from the top down. Presented controllers' views are subviews of
// the window from their presentation on, so alerts, action sheets and modal screens cover what
// was there before them, and what is added to the window later (the progress overlay, the
// translucent background layer, the SDK's message views) covers them in turn. Within a view
// the usual rules hold: hidden or transparent views and views without user interaction are
// skipped with their subtrees (a no-touch view such as a label or the toast lets the touch
// through to what lies below it), a point outside a view's bounds reaches none of its
// subviews, and later subviews lie above earlier ones.
//
// Main thread only, like every view.
class HitTest {
public:
    // The window that takes touches: the key window when it is shown, else nullptr.
    static std::shared_ptr<Window> touchWindow();

    // The topmost view that takes a touch at the point (key window coordinates); nullptr when
    // there is no shown key window or nothing takes touches there.
    static std::shared_ptr<View> viewAtPoint(Point pointInWindow);
    // The same for a given window (shown or not makes a difference: a hidden window gives
    // nullptr).
    static std::shared_ptr<View> viewAtPoint(const std::shared_ptr<Window>& window, Point pointInWindow);

    // Whether a tap on the view lands on it (on it or one of its descendants). Checked in this
    // order: the application takes events; there is a shown key window; the view is in it;
    // neither the view nor an ancestor is hidden or transparent; all take touches; a control
    // is enabled; part of the view lies inside all its superviews' bounds; and the view is
    // the topmost at one of its points: the centre of that visible part first, then points
    // spread over it (a person taps whatever part shows). A refusal names the first failed
    // check; a covered view names the cover at the centre.
    static TouchOutcome checkView(const std::shared_ptr<View>& view);

    // A bar button item: it must be an item of the top item of a navigation bar in the key
    // window (so neither an item of a controller that is not on top nor the navigation
    // controller's own item), enabled, and its view in the bar (its custom view, or the
    // button the bar made for it) must pass checkView. hitView is the item's view on success.
    static TouchOutcome checkBarButtonItem(const std::shared_ptr<BarButtonItem>& item);

    // A row of a table: the table must have it and allow selection, and its cell must pass
    // checkView (so a row of a hidden, removed or covered table, or one scrolled out of the
    // table's bounds, is refused).
    static TouchOutcome checkRow(const std::shared_ptr<TableView>& table, IndexPath row);

    // Typing into a field: the field must pass checkView, whether it is already editing or
    // not (typing into a hidden field, one in a hidden or no-touch container, under a cover
    // or on a covered screen is refused).
    static TouchOutcome checkTyping(const std::shared_ptr<TextField>& field);

    // The part of the view that lies inside all its superviews' bounds, in window
    // coordinates; absent when none does.
    static std::optional<Rect> visibleFrame(const std::shared_ptr<View>& view);

    // A short name of a view for messages: class, then its title, text or placeholder in
    // quotes when it has one, then the owning controller ("<LoginViewController>").
    static std::string describe(const std::shared_ptr<View>& view);
};

}  // namespace platform::ui
