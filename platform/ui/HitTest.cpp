/*
 * Decides whether a simulated touch, bar-item tap, row tap or typing would reach its target, and
 * explains a refusal in one sentence. checkView is the core: it runs application, window,
 * visibility, interaction and enabled checks, clips the view to its ancestors with visiblePart,
 * then hit-tests the key window at the points from samplePoints. The other checks find the view
 * for an item, row or field, hand it to checkView and add their own refusals around it. describe
 * and subjectOf build the names used in the reasons.
 */
#include "platform/ui/HitTest.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>

#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

std::string decimalText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s(buf);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string pointText(Point p) { return "(" + decimalText(p.x) + ", " + decimalText(p.y) + ")"; }

// An overlap of zero width or height counts as none, so rectangles that only touch at an edge give
// absent.
std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// The part of the view inside all its superviews' bounds (window coordinates), and the
// ancestor that left nothing of it when there is none.
struct Visible {
    std::optional<Rect> frame;
    std::shared_ptr<View> cutBy;
};

Visible visiblePart(const std::shared_ptr<View>& view) {
    std::optional<Rect> r = view->frameInWindow();
    // A view with no area is cut by itself, which checkView reports as having no size.
    if (r->isEmpty()) return {std::nullopt, view};
    std::shared_ptr<View> top = view;
    // Each ancestor's frame is in window coordinates too, so the running intersection narrows
    // level by level; the first ancestor that leaves nothing is returned as the cut.
    for (auto v = view->superview(); v; v = v->superview()) {
        r = intersection(*r, v->frameInWindow());
        if (!r) return {std::nullopt, v};
        top = v;
    }
    // A view shown on a window without being its subview (a legacy alert view) still ends at
    // the window's edges.
    if (!std::dynamic_pointer_cast<Window>(top))
        if (auto w = view->window()) {
            r = intersection(*r, w->bounds());
            if (!r) return {std::nullopt, w};
        }
    return {r, nullptr};
}

// The centre first, then points spread over the rectangle.
std::array<Point, 9> samplePoints(const Rect& r) {
    // For a rectangle (0, 0, 60, 30) the points are (30, 15), then row by row (10, 5), (30, 5),
    // (50, 5), (10, 15), (50, 15), (10, 25), (30, 25), (50, 25); the grid's centre is skipped
    // because it already comes first.
    std::array<Point, 9> out;
    std::size_t i = 0;
    out[i++] = Point{r.midX(), r.midY()};
    for (double fy : {1.0 / 6, 0.5, 5.0 / 6})
        for (double fx : {1.0 / 6, 0.5, 5.0 / 6}) {
            if (fx == 0.5 && fy == 0.5) continue;
            out[i++] = Point{r.minX() + r.width() * fx, r.minY() + r.height() * fy};
        }
    return out;
}

std::string subjectOf(const std::shared_ptr<View>& target, const std::shared_ptr<View>& culprit, const char* state) {
    // A hidden ancestor gives `Button "OK" is inside View ..., which is hidden`; when the target
    // itself is the culprit the sentence is just `... is hidden`.
    if (culprit == target) return HitTest::describe(target) + " is " + state;
    return HitTest::describe(target) + " is inside " + HitTest::describe(culprit) + ", which is " + state;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, TouchRefusal refusal) { return out << touchRefusalName(refusal); }

std::ostream& operator<<(std::ostream& out, const TouchOutcome& outcome) {
    if (outcome) return out << "landed at " << pointText(outcome.point);
    return out << "refused (" << touchRefusalName(outcome.refusal) << "): " << outcome.reason;
}

const char* touchRefusalName(TouchRefusal refusal) {
    switch (refusal) {
        case TouchRefusal::None: return "none";
        case TouchRefusal::NothingToTouch: return "nothing to touch";
        case TouchRefusal::IgnoringInteraction: return "ignoring interaction";
        case TouchRefusal::NoKeyWindow: return "no key window";
        case TouchRefusal::NotInKeyWindow: return "not in the key window";
        case TouchRefusal::Hidden: return "hidden";
        case TouchRefusal::NoTouch: return "takes no touches";
        case TouchRefusal::Disabled: return "disabled";
        case TouchRefusal::OutsideVisibleArea: return "outside the visible area";
        case TouchRefusal::Covered: return "covered";
        case TouchRefusal::NotShown: return "not shown";
        case TouchRefusal::Declined: return "declined";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

TouchOutcome TouchOutcome::landedOn(std::shared_ptr<View> hit, Point point) {
    TouchOutcome o;
    o.hitView = std::move(hit);
    o.point = point;
    return o;
}

TouchOutcome TouchOutcome::refused(TouchRefusal refusal, std::string reason, std::shared_ptr<View> hit, Point point) {
    TouchOutcome o;
    o.refusal = refusal;
    o.reason = std::move(reason);
    o.hitView = std::move(hit);
    o.point = point;
    return o;
}

std::string HitTest::describe(const std::shared_ptr<View>& view) {
    if (!view) return "nothing";
    std::string s = view->className();
    std::string shown;
    // The first matching kind supplies the quoted text; other views get none.
    if (auto b = std::dynamic_pointer_cast<Button>(view)) shown = b->currentTitle();
    else if (auto l = std::dynamic_pointer_cast<Label>(view)) shown = l->text();
    else if (auto f = std::dynamic_pointer_cast<TextField>(view)) shown = f->placeholder();  // never the typed text
    else if (auto a = std::dynamic_pointer_cast<AlertView>(view)) shown = a->title().value_or("");
    if (!shown.empty()) s += " \"" + shown + "\"";
    if (!view->accessibilityIdentifier().empty()) s += " id=" + view->accessibilityIdentifier();
    if (auto vc = view->owningViewController()) s += " <" + vc->className() + ">";
    // The frame is appended only when no text, identifier or controller was, e.g. `View (0, 0,
    // 320, 44)`.
    if (s == view->className()) s += " " + view->frame().description();
    return s;
}

std::shared_ptr<Window> HitTest::touchWindow() {
    auto key = Application::shared().keyWindow();
    return key && !key->isHidden() ? key : nullptr;
}

std::shared_ptr<View> HitTest::viewAtPoint(Point pointInWindow) { return viewAtPoint(touchWindow(), pointInWindow); }

std::shared_ptr<View> HitTest::viewAtPoint(const std::shared_ptr<Window>& window, Point pointInWindow) {
    return window ? window->hitTest(pointInWindow) : nullptr;
}

std::optional<Rect> HitTest::visibleFrame(const std::shared_ptr<View>& view) {
    return view ? visiblePart(view).frame : std::nullopt;
}

TouchOutcome HitTest::checkView(const std::shared_ptr<View>& view) {
    using R = TouchRefusal;
    if (!view) return TouchOutcome::refused(R::NothingToTouch, "there is no view to touch");
    if (Application::shared().isIgnoringInteractionEvents())
        return TouchOutcome::refused(R::IgnoringInteraction, "the application ignores interaction events");
    auto window = view->window();
    // A view in no window is refused here before the key window is looked at, so it reads as not
    // in the key window even when no window is key.
    if (!window) return TouchOutcome::refused(R::NotInKeyWindow, describe(view) + " is in no window");
    auto key = Application::shared().keyWindow();
    if (!key) return TouchOutcome::refused(R::NoKeyWindow, "no window is key");
    if (key->isHidden()) return TouchOutcome::refused(R::NoKeyWindow, "the key window is hidden");
    if (window != key) return TouchOutcome::refused(R::NotInKeyWindow, describe(view) + " is not in the key window");

    // The hidden and transparent walk covers the whole ancestry before the interaction walk, so a
    // hidden ancestor is reported ahead of a nearer view that takes no touches.
    for (auto v = view; v; v = v->superview()) {
        if (v->isHidden()) return TouchOutcome::refused(R::Hidden, subjectOf(view, v, "hidden"));
        if (v->alpha() <= 0.01) return TouchOutcome::refused(R::Hidden, subjectOf(view, v, "transparent"));
    }
    for (auto v = view; v; v = v->superview())
        if (!v->isUserInteractionEnabled())
            return TouchOutcome::refused(R::NoTouch, subjectOf(view, v, "taking no touches"));
    // Only the view itself is checked as a control; a disabled control among its ancestors does
    // not refuse the touch here.
    if (auto control = std::dynamic_pointer_cast<Control>(view); control && !control->isEnabled())
        return TouchOutcome::refused(R::Disabled, describe(view) + " is disabled");

    auto visible = visiblePart(view);
    if (!visible.frame) {
        if (visible.cutBy == view) return TouchOutcome::refused(R::OutsideVisibleArea, describe(view) + " has no size");
        return TouchOutcome::refused(R::OutsideVisibleArea,
                                     describe(view) + " lies outside the bounds of " + describe(visible.cutBy));
    }
    auto points = samplePoints(*visible.frame);
    std::shared_ptr<View> coverAtCentre;
    // The first sample point whose topmost view is the target or inside it wins, and that point is
    // returned; only the view found at the centre is kept for a refusal.
    for (std::size_t i = 0; i < points.size(); ++i) {
        auto hit = window->hitTest(points[i]);
        if (hit && (hit == view || hit->isDescendantOfView(view.get()))) return TouchOutcome::landedOn(hit, points[i]);
        if (i == 0) coverAtCentre = hit;
    }
    // With no view at the centre the reason names the point rather than a cover, and hitView stays
    // null.
    if (!coverAtCentre)
        return TouchOutcome::refused(R::Covered, "nothing takes a touch at " + pointText(points[0]) + " over " + describe(view),
                                     nullptr, points[0]);
    return TouchOutcome::refused(R::Covered, describe(view) + " is covered by " + describe(coverAtCentre) + " at " +
                                                 pointText(points[0]),
                                 coverAtCentre, points[0]);
}

TouchOutcome HitTest::checkBarButtonItem(const std::shared_ptr<BarButtonItem>& item) {
    using R = TouchRefusal;
    if (!item) return TouchOutcome::refused(R::NothingToTouch, "there is no bar item to touch");
    std::string name = item->description();
    if (Application::shared().isIgnoringInteractionEvents())
        return TouchOutcome::refused(R::IgnoringInteraction, "the application ignores interaction events");
    auto window = touchWindow();
    if (!window) return TouchOutcome::refused(R::NoKeyWindow, "no shown window is key");
    // The first navigation bar that shows the item decides; the enabled check comes only after it,
    // so a disabled item that no bar shows is refused as not shown.
    for (auto& bar : window->findSubviews<NavigationBar>()) {
        if (!bar->showsItem(item.get())) continue;
        if (!item->isEnabled()) return TouchOutcome::refused(R::Disabled, name + " is disabled");
        auto view = bar->viewForItem(item);
        auto outcome = checkView(view);
        // A refusal from checkView gets the item's name in front, since its reason names only the
        // bar's view.
        if (!outcome) outcome.reason = name + ": " + outcome.reason;
        return outcome;
    }
    return TouchOutcome::refused(R::NotShown, name + " is not shown by a navigation bar of the key window "
                                                     "(its controller is not on top, or it is no shown controller's item)");
}

TouchOutcome HitTest::checkRow(const std::shared_ptr<TableView>& table, IndexPath row) {
    using R = TouchRefusal;
    if (!table) return TouchOutcome::refused(R::NothingToTouch, "there is no table to touch");
    auto cell = table->cellForRowAtIndexPath(row);
    // A missing cell is reported as a row the table lacks, before any visibility check.
    if (!cell)
        return TouchOutcome::refused(R::NotShown, describe(table) + " has no row " + std::to_string(row.row) +
                                                      " in section " + std::to_string(row.section));
    // checkView runs before the selection check, so a hidden or covered table reports that rather
    // than allowing no selection.
    auto outcome = checkView(cell);
    if (!outcome) return outcome;
    if (!table->allowsSelection()) return TouchOutcome::refused(R::Disabled, describe(table) + " allows no selection");
    return outcome;
}

TouchOutcome HitTest::checkTyping(const std::shared_ptr<TextField>& field) {
    // A null field gets its own message; otherwise typing follows exactly the tap rules of
    // checkView.
    if (!field) return TouchOutcome::refused(TouchRefusal::NothingToTouch, "there is no text field to type into");
    return checkView(field);
}

}  // namespace platform::ui
