#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"

namespace platform::ui {

class GestureRecognizer;
class ViewController;
class Window;

enum class SemanticContentAttribute { Unspecified, Playback, Spatial, ForceLeftToRight, ForceRightToLeft };
enum class UserInterfaceLayoutDirection { LeftToRight, RightToLeft };
enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right };

enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1,
    AutoresizingFlexibleWidth = 2,
    AutoresizingFlexibleRightMargin = 4,
    AutoresizingFlexibleTopMargin = 8,
    AutoresizingFlexibleHeight = 16,
    AutoresizingFlexibleBottomMargin = 32,
};

enum AnimationOptions : unsigned {
    AnimationOptionNone = 0,
    AnimationOptionCurveEaseInOut = 0,
    AnimationOptionCurveEaseIn = 1u << 16,
    AnimationOptionCurveEaseOut = 2u << 16,
    AnimationOptionCurveLinear = 3u << 16,
    AnimationOptionAllowUserInteraction = 1u << 1,
    AnimationOptionBeginFromCurrentState = 1u << 2,
};

// What an animation was asked for. Animations apply their changes at once.
struct AnimationRecord {
    double duration = 0;
    double delay = 0;
    unsigned options = 0;
    std::string name;  // the legacy begin/commit animation's name, else empty
    bool hasDelegate = false;
};

// A rectangle of the screen with subviews: the base of every visible object.
//
// Geometry: frame in the superview's coordinates; bounds have the frame's size and an origin
// that is (0, 0) unless a scroll view moves it; the transform is recorded and does not change
// the frame. Everything here runs on the main thread (as the platform requires); nothing
// locks. Views are reference counted: a superview holds its subviews, a subview holds its
// superview weakly.
class View : public foundation::Object {
public:
    explicit View(Rect frame = {});
    ~View() override;

    std::string className() const override { return "View"; }
    std::string description() const override;

    // Typed shared pointer to this view (the view must be owned by a shared_ptr).
    template <class T = View>
    std::shared_ptr<T> sharedAs() { return std::dynamic_pointer_cast<T>(shared_from_this()); }

    // Geometry.
    Rect frame() const { return frame_; }
    virtual void setFrame(Rect frame);
    Rect bounds() const { return Rect(boundsOrigin_, frame_.size); }
    // Changes the size around the centre (and the bounds origin).
    void setBounds(Rect bounds);
    Point center() const { return {frame_.midX(), frame_.midY()}; }
    void setCenter(Point c);
    AffineTransform transform() const { return transform_; }
    void setTransform(AffineTransform t) { transform_ = t; }
    // Converts a point of this view's coordinates to the window's (or the topmost
    // superview's) coordinates, and back.
    Point convertPointToWindow(Point p) const;
    Rect frameInWindow() const;
    EdgeInsets safeAreaInsets() const;

    // Appearance.
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden) { hidden_ = hidden; }
    double alpha() const { return alpha_; }
    void setAlpha(double a) { alpha_ = a; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<Color> c) { backgroundColor_ = c; }
    // The tint colour: the view's own, else its superview's, else the system blue.
    Color tintColor() const;
    bool hasOwnTintColor() const { return tintColor_.has_value(); }
    virtual void setTintColor(std::optional<Color> c) { tintColor_ = c; }
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouch_; }
    void setMultipleTouchEnabled(bool e) { multipleTouch_ = e; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m) { contentMode_ = m; }
    bool clipsToBounds() const { return layer_.masksToBounds; }
    void setClipsToBounds(bool c) { layer_.masksToBounds = c; }
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
    // Whether the view is a modal one that asks the person something (an alert, an action
    // sheet, a card with an OK button): what lies beside it waits for the answer. Alerts and
    // alert views are; a view of the app's own says so itself.
    bool accessibilityViewIsModal() const { return viewIsModal_; }
    void setAccessibilityViewIsModal(bool modal) { viewIsModal_ = modal; }

    // Direction.
    SemanticContentAttribute semanticContentAttribute() const { return semantic_; }
    void setSemanticContentAttribute(SemanticContentAttribute a) { semantic_ = a; }
    // Forced attributes decide; otherwise the application's direction (from the device
    // language).
    static UserInterfaceLayoutDirection userInterfaceLayoutDirectionForSemanticContentAttribute(SemanticContentAttribute a);
    UserInterfaceLayoutDirection effectiveUserInterfaceLayoutDirection() const;

    // Hierarchy.
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adds on top; a view of another superview moves here; a subview already here moves to
    // the top.
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubviewAtIndex(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    bool isDescendantOfView(const View* view) const;
    // The window the view is in: its topmost superview when that is a window, or the window
    // that hosts a legacy alert view.
    std::shared_ptr<Window> window() const;
    // This view or the first descendant (depth first, subviews in order) with the tag.
    std::shared_ptr<View> viewWithTag(long tag);
    // Descendants (not this view) of a class, depth first.
    template <class T>
    std::vector<std::shared_ptr<T>> findSubviews() const {
        std::vector<std::shared_ptr<T>> out;
        collect<T>(out);
        return out;
    }
    template <class T>
    std::shared_ptr<T> findSubview() const {
        auto all = findSubviews<T>();
        return all.empty() ? nullptr : all.front();
    }
    // Descendants whose className() is the name.
    std::vector<std::shared_ptr<View>> findSubviewsByClassName(const std::string& name) const;
    // Whether this view and all its superviews are shown (not hidden, alpha above 0.01).
    bool isVisibleOnScreen() const;

    // Layout.
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool t) { translatesMask_ = t; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
    void addConstraint(const std::shared_ptr<LayoutConstraint>& c);
    void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& cs);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>& c);
    // The first active constraint of this view whose first item is the view and whose
    // attribute matches; nullptr when none.
    std::shared_ptr<LayoutConstraint> constraintFor(LayoutConstraint::Attribute attribute) const;
    void setNeedsLayout() { needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_; }
    // Runs a layout pass (layoutSubviews on this view and then its subviews) when one is
    // needed here or below.
    void layoutIfNeeded();
    // Runs a layout pass unconditionally.
    void layoutNow();
    int layoutPassCount() const { return layoutPasses_; }
    virtual void layoutSubviews();
    virtual Size intrinsicContentSize() const { return {-1, -1}; }
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    void setNeedsDisplay() { ++displayRequests_; }

    // Responders and gestures.
    virtual bool canBecomeFirstResponder() const { return false; }
    // Refused (false) for a view that cannot become first responder, that is in no window, or
    // when the current first responder will not resign.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static std::shared_ptr<View> currentFirstResponder();
    // Makes the first responder inside this view resign; true when none remains.
    bool endEditing(bool force);
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestures_; }
    // The deepest visible (not hidden, alpha above 0.01), interaction-enabled view under the
    // point (this view's coordinates), topmost subviews first; nullptr when the point is
    // outside this view's bounds. A view outside its superview's bounds is never hit there.
    // HitTest (HitTest.h) builds the checks that tests and the display use on this.
    virtual std::shared_ptr<View> hitTest(Point p);

    // Life-cycle hooks.
    virtual void awakeFromNib() {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void willRemoveSubview(const std::shared_ptr<View>&) {}
    virtual void didAddSubview(const std::shared_ptr<View>&) {}

    // Animations: the changes apply at once, the completion runs at once with true; the
    // animation observer, when one is set, is told what was asked for.
    static void animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
                        const std::function<void(bool)>& completion = {});
    static void animate(double duration, const std::function<void()>& animations,
                        const std::function<void(bool)>& completion = {});
    // The legacy begin/commit form: changes between them apply at once; commit tells the
    // observer.
    static void beginAnimations(const std::string& name);
    static void setAnimationDuration(double duration);
    static void setAnimationDelegate(const std::shared_ptr<foundation::Object>& delegate);
    static void commitAnimations();
    // One function told of every animation asked for (main thread), or none (nullptr, the
    // default). The program sets none; the tests' animation log is one.
    using AnimationObserver = void (*)(const AnimationRecord&);
    static void setAnimationObserver(AnimationObserver observer);

    // The controller whose view this is (set by the controller); nullptr otherwise.
    std::shared_ptr<ViewController> owningViewController() const { return owner_.lock(); }
    void setOwningViewController(const std::shared_ptr<ViewController>& vc) { owner_ = vc; }
    // The window that shows this view without holding it as a subview (a legacy alert view).
    void setHostWindow(const std::shared_ptr<Window>& w) { hostWindow_ = w; }

    // One line of the view-tree dump: class name and what the view shows (texts, flags).
    virtual std::string dumpLine() const;

protected:
    // Called when the frame's size changed, before any layout pass.
    virtual void frameDidChange(Rect old) {}
    std::shared_ptr<View> sharedSelf() { return std::static_pointer_cast<View>(shared_from_this()); }
    void moveToWindowNotify();

private:
    template <class T>
    void collect(std::vector<std::shared_ptr<T>>& out) const {
        for (auto& v : subviews_) {
            if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
            v->collect<T>(out);
        }
    }
    void detachFromSuperview();
    void attach(const std::shared_ptr<View>& view, std::size_t index);
    bool subtreeNeedsLayout() const;

    Rect frame_;
    Point boundsOrigin_;
    AffineTransform transform_;
    bool hidden_ = false;
    double alpha_ = 1;
    bool opaque_ = true;
    std::optional<Color> backgroundColor_;
    std::optional<Color> tintColor_;
    long tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool multipleTouch_ = false;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    Layer layer_;
    std::string accessibilityIdentifier_;
    bool viewIsModal_ = false;
    SemanticContentAttribute semantic_ = SemanticContentAttribute::Unspecified;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    bool translatesMask_ = true;
    unsigned autoresizingMask_ = AutoresizingNone;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    bool needsLayout_ = true;
    int layoutPasses_ = 0;
    int displayRequests_ = 0;
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
    std::weak_ptr<ViewController> owner_;
    std::weak_ptr<Window> hostWindow_;

    friend class ScrollView;
    void setBoundsOrigin(Point p) { boundsOrigin_ = p; }
};

}  // namespace platform::ui
