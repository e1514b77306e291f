/*
 * Keeps the view tree: frames and bounds with coordinate conversion, autoresizing of subviews when
 * a size changes, insertion and removal, layout passes, hit testing, and animations that apply
 * their changes at once and report to an observer. attach and removeFromSuperview update the weak
 * superview link first, then send the hierarchy hooks, then notify the moved subtree of a window
 * change only when window() differs from before. Two pieces of state are process-wide: the
 * animation record and the first-responder slot, each a function-local object that is created on
 * first use and never deleted. Main thread only; nothing locks.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
// The legacy begin/commit animation being described, and who is told of animations.
struct AnimationState {
    // Set by beginAnimations and cleared by commitAnimations, so a commit without a begin tells
    // the observer nothing.
    bool open = false;
    AnimationRecord pending;
    View::AnimationObserver observer = nullptr;
};
AnimationState& animations() {
    static auto* s = new AnimationState;
    return *s;
}
std::weak_ptr<View>& firstResponderSlot() {
    // Held weakly: once the responding view is destroyed, lock() yields nullptr and no view counts
    // as first responder.
    static auto* slot = new std::weak_ptr<View>;
    return *slot;
}
// Two decimals, then trailing zeros and a bare point are trimmed: 0.5 gives "0.50" and then "0.5";
// 1.0 gives "1.00" and then "1"; 0.004 gives "0".
std::string fmt(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s(buf);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}
}  // namespace

View::View(Rect frame) : frame_(frame) {}
View::~View() = default;

std::string View::description() const { return "<" + className() + ": frame = " + frame_.description() + ">"; }

void View::setFrame(Rect frame) {
    Rect old = frame_;
    frame_ = frame;
    // A pure move returns here, so it neither resizes subviews nor calls frameDidChange or
    // setNeedsLayout.
    if (old.size == frame.size) return;
    // Example: the width goes from 100 to 140, so dw is 40; a FlexibleWidth subview grows by 40,
    // and a subview with only FlexibleLeftMargin moves 40 to the right. The right and bottom
    // margin flags are not read.
    double dw = frame.width() - old.width(), dh = frame.height() - old.height();
    for (auto& s : subviews_) {
        unsigned m = s->autoresizingMask_;
        if (m == AutoresizingNone) continue;
        Rect f = s->frame_;
        // Flexible width takes the whole difference, even when a margin is flexible too.
        if (m & AutoresizingFlexibleWidth) f.size.width += dw;
        else if (m & AutoresizingFlexibleLeftMargin) f.origin.x += dw;
        if (m & AutoresizingFlexibleHeight) f.size.height += dh;
        else if (m & AutoresizingFlexibleTopMargin) f.origin.y += dh;
        // Recursing through setFrame lets each subview autoresize its own children in turn.
        s->setFrame(f);
    }
    frameDidChange(old);
    setNeedsLayout();
}

void View::setBounds(Rect b) {
    boundsOrigin_ = b.origin;
    Point c = center();
    // Keeps the centre: with the centre at (50,50) and bounds of 40x20, the frame becomes
    // (30,40,40,20).
    setFrame(Rect(c.x - b.width() / 2, c.y - b.height() / 2, b.width(), b.height()));
}

void View::setCenter(Point c) {
    // Writes frame_ directly; the size is unchanged, so no autoresizing or layout is needed.
    frame_.origin = {c.x - frame_.width() / 2, c.y - frame_.height() / 2};
}

Point View::convertPointToWindow(Point p) const {
    const View* v = this;
    Point q = p;
    while (v) {
        // Adds each frame origin and subtracts each bounds origin (the scroll offset). Example:
        // (10,10) in a view at (20,0) inside a view at (0,100) scrolled to y 50 gives (30,10),
        // then (30,60).
        q.x += v->frame_.origin.x - v->boundsOrigin_.x;
        q.y += v->frame_.origin.y - v->boundsOrigin_.y;
        auto sup = v->superview_.lock();
        v = sup.get();
    }
    return q;
}

Rect View::frameInWindow() const {
    return Rect(convertPointToWindow(boundsOrigin_), frame_.size);
}

EdgeInsets View::safeAreaInsets() const {
    if (!window()) return {};
    // Each inset is how far the view's window frame reaches into the screen's inset, clamped at
    // zero: a screen top inset of 44 and a minY of 20 give 24. Window coordinates are taken to be
    // screen coordinates.
    EdgeInsets screen = Screen::main().safeAreaInsets();
    Rect f = frameInWindow();
    Rect s = Screen::main().bounds();
    return EdgeInsets{std::max(0.0, screen.top - f.minY()), std::max(0.0, screen.left - f.minX()),
                      std::max(0.0, f.maxY() - (s.height() - screen.bottom)),
                      std::max(0.0, f.maxX() - (s.width() - screen.right))};
}

Color View::tintColor() const {
    for (const View* v = this; v;) {
        if (v->tintColor_) return *v->tintColor_;
        auto sup = v->superview_.lock();
        v = sup.get();
    }
    return Color::systemBlue();
}

UserInterfaceLayoutDirection View::userInterfaceLayoutDirectionForSemanticContentAttribute(SemanticContentAttribute a) {
    switch (a) {
        case SemanticContentAttribute::ForceLeftToRight:
        // Playback reads as left to right here; Unspecified and Spatial defer to the application.
        case SemanticContentAttribute::Playback:
            return UserInterfaceLayoutDirection::LeftToRight;
        case SemanticContentAttribute::ForceRightToLeft:
            return UserInterfaceLayoutDirection::RightToLeft;
        default:
            return Application::userInterfaceLayoutDirection();
    }
}

UserInterfaceLayoutDirection View::effectiveUserInterfaceLayoutDirection() const {
    for (const View* v = this; v;) {
        // Only the two forced attributes stop the walk; any other value, Playback included, defers
        // to the superview and finally to the application.
        if (v->semantic_ == SemanticContentAttribute::ForceLeftToRight) return UserInterfaceLayoutDirection::LeftToRight;
        if (v->semantic_ == SemanticContentAttribute::ForceRightToLeft) return UserInterfaceLayoutDirection::RightToLeft;
        auto sup = v->superview_.lock();
        v = sup.get();
    }
    return Application::userInterfaceLayoutDirection();
}

void View::detachFromSuperview() {
    auto sup = superview_.lock();
    if (!sup) return;
    // self keeps the view alive while it is erased, because the superview's list may hold the last
    // strong reference to it.
    auto self = sharedSelf();
    // Only willRemoveSubview is sent here; callers send didMoveToSuperview and the window
    // notifications.
    sup->willRemoveSubview(self);
    auto& list = sup->subviews_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    superview_.reset();
}

void View::attach(const std::shared_ptr<View>& view, std::size_t index) {
    if (!view || view.get() == this) return;
    auto self = sharedSelf();
    // Taken before any detaching, so the window notification fires only when the window really
    // changed.
    auto oldWindow = view->window();
    // A view already here is only reordered: no detach, and its superview link stays.
    if (view->superview_.lock() == self) {
        auto& list = subviews_;
        list.erase(std::remove(list.begin(), list.end(), view), list.end());
    } else {
        view->detachFromSuperview();
        view->superview_ = self;
    }
    // For a view already here, the index counts positions in the list without it, since it was
    // just erased.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
    didAddSubview(view);
    view->didMoveToSuperview();
    if (view->window() != oldWindow) view->moveToWindowNotify();
    setNeedsLayout();
}

void View::moveToWindowNotify() {
    // A view leaving a window gives up being the first responder.
    if (!window() && isFirstResponder()) firstResponderSlot().reset();
    didMoveToWindow();
    // Iterates a copy so that a didMoveToWindow that edits the subviews cannot invalidate the
    // loop.
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->moveToWindowNotify();
}

void View::addSubview(const std::shared_ptr<View>& view) { attach(view, subviews_.size()); }

void View::insertSubviewAtIndex(const std::shared_ptr<View>& view, std::size_t index) { attach(view, index); }

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return addSubview(view);
    std::size_t idx = static_cast<std::size_t>(it - subviews_.begin());
    if (view->superview_.lock().get() == this) {
        auto cur = std::find(subviews_.begin(), subviews_.end(), view);
        // With [A,V,B] and V put below B: B is at 2, V at 1 lies before it, so idx becomes 1;
        // after V is erased, [A,B] with V at 1 gives [A,V,B].
        if (cur < it) --idx;
    }
    attach(view, idx);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return addSubview(view);
    std::size_t idx = static_cast<std::size_t>(it - subviews_.begin()) + 1;
    if (view->superview_.lock().get() == this) {
        auto cur = std::find(subviews_.begin(), subviews_.end(), view);
        if (cur < it) --idx;
    }
    attach(view, idx);
}

void View::removeFromSuperview() {
    auto sup = superview_.lock();
    if (!sup) return;
    auto self = sharedSelf();
    // Read before detaching, because afterwards window() finds no window unless a host window is
    // set on the view itself.
    bool hadWindow = window() != nullptr;
    detachFromSuperview();
    didMoveToSuperview();
    if (hadWindow) moveToWindowNotify();
    // sup was locked above, so it outlives the detach and can be marked for layout.
    sup->setNeedsLayout();
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    // Reorders without hooks or a layout mark.
    subviews_.erase(it);
    subviews_.push_back(view);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), view);
}

bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v;) {
        // True for the view itself as well as for its descendants.
        if (v == view) return true;
        auto sup = v->superview_.lock();
        v = sup.get();
    }
    return false;
}

std::shared_ptr<Window> View::window() const {
    const View* v = this;
    std::shared_ptr<View> hold;
    while (true) {
        auto sup = v->superview_.lock();
        if (!sup) break;
        // hold keeps each ancestor alive while v points into it raw.
        hold = sup;
        v = hold.get();
    }
    if (auto w = dynamic_cast<const Window*>(v))
        return std::static_pointer_cast<Window>(const_cast<Window*>(w)->shared_from_this());
    // The root's host window, so every subview of a hosted legacy alert view finds that window
    // too.
    return v->hostWindow_.lock();
}

std::shared_ptr<View> View::viewWithTag(long tag) {
    // Untagged views have tag 0, so viewWithTag(0) returns this view when it is untagged.
    if (tag_ == tag) return sharedSelf();
    for (auto& s : subviews_)
        if (auto v = s->viewWithTag(tag)) return v;
    return nullptr;
}

std::vector<std::shared_ptr<View>> View::findSubviewsByClassName(const std::string& name) const {
    std::vector<std::shared_ptr<View>> out;
    for (auto& v : findSubviews<View>())
        if (v->className() == name) out.push_back(v);
    return out;
}

bool View::isVisibleOnScreen() const {
    for (const View* v = this; v;) {
        // Checks only hidden and alpha up the chain; window membership and bounds are not
        // considered.
        if (v->hidden_ || v->alpha_ <= 0.01) return false;
        auto sup = v->superview_.lock();
        v = sup.get();
    }
    return true;
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& c) {
    // Null and duplicate constraints are skipped, but the view is still marked for layout.
    if (c && std::find(constraints_.begin(), constraints_.end(), c) == constraints_.end()) constraints_.push_back(c);
    setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& cs) {
    for (auto& c : cs) addConstraint(c);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& c) {
    constraints_.erase(std::remove(constraints_.begin(), constraints_.end(), c), constraints_.end());
}

std::shared_ptr<LayoutConstraint> View::constraintFor(LayoutConstraint::Attribute attribute) const {
    for (auto& c : constraints_)
        if (c->isActive() && c->firstItem().get() == this && c->firstAttribute() == attribute) return c;
    return nullptr;
}

bool View::subtreeNeedsLayout() const {
    if (needsLayout_) return true;
    for (auto& s : subviews_)
        if (s->subtreeNeedsLayout()) return true;
    return false;
}

void View::layoutIfNeeded() {
    // A dirty descendant makes this view run a full pass, its own layoutSubviews included.
    if (subtreeNeedsLayout()) layoutNow();
}

void View::layoutNow() {
    auto self = sharedSelf();
    auto vc = owner_.lock();
    if (vc) vc->notifyWillLayoutSubviews();
    // Cleared before layoutSubviews, so a layoutSubviews that calls setNeedsLayout stays dirty for
    // the next pass.
    needsLayout_ = false;
    ++layoutPasses_;
    layoutSubviews();
    // Subviews whose subtree is clean are skipped; the copy guards against layoutSubviews editing
    // the list.
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->layoutIfNeeded();
    if (vc) vc->notifyDidLayoutSubviews();
}

void View::layoutSubviews() {}

Size View::sizeThatFits(Size size) const {
    Size s = intrinsicContentSize();
    // The argument is ignored; a negative intrinsic dimension means none, and the current size is
    // kept.
    if (s.width < 0 || s.height < 0) return frame_.size;
    return s;
}

void View::sizeToFit() {
    Size s = sizeThatFits(frame_.size);
    setFrame(Rect(frame_.origin, s));
}

bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder() || !window()) return false;
    auto current = firstResponderSlot().lock();
    if (current.get() == this) return true;
    // The current responder must resign first; a refusal keeps it in the slot and fails this call.
    if (current && !current->resignFirstResponder()) return false;
    firstResponderSlot() = sharedSelf();
    return true;
}

bool View::resignFirstResponder() {
    // Always agrees here; overrides can refuse, which is what endEditing's force overrides.
    if (isFirstResponder()) firstResponderSlot().reset();
    return true;
}

bool View::isFirstResponder() const { return firstResponderSlot().lock().get() == this; }

std::shared_ptr<View> View::currentFirstResponder() { return firstResponderSlot().lock(); }

bool View::endEditing(bool force) {
    auto current = firstResponderSlot().lock();
    // A responder outside this view, or none at all, counts as success; the view itself is inside.
    if (!current || !current->isDescendantOfView(this)) return true;
    bool ok = current->resignFirstResponder();
    if (!ok && force) {
        firstResponderSlot().reset();
        return true;
    }
    return ok;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    if (!g) return;
    // Duplicates are not checked; removal erases every copy.
    gestures_.push_back(g);
    g->attachToView(sharedSelf());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    gestures_.erase(std::remove(gestures_.begin(), gestures_.end(), g), gestures_.end());
    if (g) g->attachToView(nullptr);
}

std::shared_ptr<View> View::hitTest(Point p) {
    if (hidden_ || !userInteractionEnabled_ || alpha_ <= 0.01) return nullptr;
    if (!Rect(boundsOrigin_, frame_.size).contains(p)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto& s = *it;
        // Converts into the subview's coordinates; a subview at (10,10) receives (15,15) as (5,5).
        // Subviews are tried last first, so the topmost wins; the transform is ignored.
        Point q{p.x - s->frame_.origin.x + s->boundsOrigin_.x, p.y - s->frame_.origin.y + s->boundsOrigin_.y};
        if (auto hit = s->hitTest(q)) return hit;
    }
    return sharedSelf();
}

void View::animate(double duration, double delay, unsigned options, const std::function<void()>& anim,
                   const std::function<void(bool)>& completion) {
    // The observer hears of the request before the changes run; the delay is recorded but never
    // waited for.
    if (auto observer = animations().observer) observer(AnimationRecord{duration, delay, options, {}, false});
    if (anim) anim();
    if (completion) completion(true);
}

void View::animate(double duration, const std::function<void()>& anim, const std::function<void(bool)>& completion) {
    animate(duration, 0, AnimationOptionCurveEaseInOut, anim, completion);
}

void View::beginAnimations(const std::string& name) {
    auto& a = animations();
    a.open = true;
    // A second begin before a commit overwrites the pending record; the default duration is 0.2.
    a.pending = AnimationRecord{0.2, 0, 0, name, false};
}

void View::setAnimationDuration(double duration) { animations().pending.duration = duration; }

void View::setAnimationDelegate(const std::shared_ptr<foundation::Object>& delegate) {
    // Only whether a delegate was given is recorded; the delegate is neither kept nor called.
    animations().pending.hasDelegate = delegate != nullptr;
}

void View::commitAnimations() {
    auto& a = animations();
    if (!a.open) return;
    a.open = false;
    if (a.observer) a.observer(a.pending);
}

void View::setAnimationObserver(AnimationObserver observer) { animations().observer = observer; }

std::string View::dumpLine() const {
    std::string s = className() + " " + frame_.description();
    if (tag_ != 0) s += " tag=" + std::to_string(tag_);
    if (hidden_) s += " hidden";
    if (alpha_ < 1) s += " alpha=" + fmt(alpha_);
    if (!userInteractionEnabled_) s += " no-touch";
    // Backgrounds with an alpha of zero are left out.
    if (backgroundColor_ && backgroundColor_->alpha255() > 0) s += " bg=" + backgroundColor_->hexString();
    if (!accessibilityIdentifier_.empty()) s += " id=" + accessibilityIdentifier_;
    return s;
}

}  // namespace platform::ui
