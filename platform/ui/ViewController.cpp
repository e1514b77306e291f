/*
 * Implements lazy view loading, parent/child containment, modal presentation and a four-state
 * appearance machine. Presentation state lives on the root ancestor: presented_ holds the
 * presented controller strongly and presenting_ points back weakly, so a call made on any child is
 * routed to its topmost container. Presenting puts the presented view on the root's window and
 * makes will/did appearance calls in a fixed order. Dismissing runs that order in reverse, after
 * tearing down any nested presentations. The *Tree methods recurse through appearanceChildren()
 * and check state_, so repeated will or did calls are ignored.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/Bundle.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

ViewController::ViewController() = default;

// A null bundle is replaced by the main bundle here, so nibBundle_ is set whenever this
// constructor runs.
ViewController::ViewController(std::string nibName, std::shared_ptr<Bundle> bundle)
    : nibName_(std::move(nibName)), nibBundle_(bundle ? std::move(bundle) : Bundle::main()) {}

ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view() {
    // If loadView calls view() again, loading_ makes it return the not-yet-set view_ instead of
    // recursing.
    if (view_ || loading_) return view_;
    loading_ = true;
    loadView();
    // Covers an overridden loadView that sets no view: a screen-sized view exists before
    // viewDidLoad runs.
    if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
    loading_ = false;
    // The count is taken here, before the virtual hook, so it holds even when an override never
    // calls the base.
    ++counts_.viewDidLoad;
    viewDidLoad();
    return view_;
}

void ViewController::setView(const std::shared_ptr<View>& view) {
    // The old view's back-link is cleared only when a different view replaces it; setting the same
    // view again keeps the link.
    if (view_ && view_ != view) view_->setOwningViewController(nullptr);
    view_ = view;
    // Needs the controller to be owned by a shared_ptr, because sharedAs goes through
    // shared_from_this.
    if (view_) view_->setOwningViewController(sharedAs<ViewController>());
}

void ViewController::loadView() {
    if (!nibName_.empty()) {
        auto bundle = nibBundle_ ? nibBundle_ : Bundle::main();
        // The controller is passed as the nib's owner, so the nib may connect the view through
        // setView; the scan below runs only if it did not.
        auto objects = bundle->loadNibNamed(nibName_, shared_from_this());
        if (!view_) {
            // Otherwise the first top-level View in the nib becomes the view.
            for (auto& o : objects)
                if (auto v = std::dynamic_pointer_cast<View>(o)) {
                    setView(v);
                    break;
                }
        }
        if (!view_)
            std::fprintf(stderr, "Could not load NIB in bundle: '%s' with name '%s'\n", bundle->path().c_str(),
                         nibName_.c_str());
    }
    // Reached when there is no nib name or the nib gave no view.
    if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
}

void ViewController::setTitle(const std::string& title) {
    title_ = title;
    // navigationItem() creates the item on demand, so setting a title always creates one.
    navigationItem()->setTitle(title);
}

std::shared_ptr<NavigationItem> ViewController::navigationItem() {
    if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>();
    return navigationItem_;
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    // Null and self are ignored. Detaching first keeps a child in only one children_ list, and
    // re-adding moves it to the end: with [A, B], adding A gives [B, A].
    if (!child || child.get() == this) return;
    child->removeFromParentViewController();
    children_.push_back(child);
    // The parent holds children strongly and each child holds its parent weakly.
    child->parent_ = sharedAs<ViewController>();
}

void ViewController::removeFromParentViewController() {
    auto p = parent_.lock();
    if (!p) return;
    auto self = sharedAs<ViewController>();
    auto& list = p->children_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    parent_.reset();
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // Walks upward from the nearest parent. For a child in a navigation controller inside a tab
    // bar, this returns the navigation controller, and tabBarController() returns the tab bar.
    for (auto p = parent_.lock(); p; p = p->parent_.lock())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    for (auto p = parent_.lock(); p; p = p->parent_.lock())
        if (auto tab = std::dynamic_pointer_cast<TabBarController>(p)) return tab;
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::rootAncestor() {
    auto vc = sharedAs<ViewController>();
    while (auto p = vc->parent_.lock()) vc = p;
    return vc;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    // A child inside a container has no presented_ of its own, so it reports what its root
    // presents.
    if (presented_) return presented_;
    auto self = const_cast<ViewController*>(this)->rootAncestor();
    return self->presented_;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    if (auto p = presenting_.lock()) return p;
    // A child of a presented container finds the presenter through the nearest ancestor that has
    // one.
    for (auto p = parent_.lock(); p; p = p->parent_.lock())
        if (auto q = p->presenting_.lock()) return q;
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::topPresentedViewController() {
    // presented_ is recorded only on roots: if A presents B and B presents C, then A's result is
    // C.
    auto vc = rootAncestor();
    while (vc->presented_) vc = vc->presented_;
    return vc;
}

std::shared_ptr<Window> ViewController::window() const {
    return view_ ? view_->window() : nullptr;
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                                           std::function<void()> completion) {
    if (!vc) return;
    // The root ancestor is the presentation context, and all bookkeeping is stored on it.
    auto owner = rootAncestor();
    if (owner->presented_) {
        std::fprintf(stderr, "Warning: Attempt to present %s on %s which is already presenting %s\n",
                     vc->className().c_str(), owner->className().c_str(), owner->presented_->className().c_str());
        return;
    }
    // Refuses a controller that is already presented, is already a child, or is the context
    // itself.
    if (vc->presenting_.lock() || vc->parent_.lock() || vc.get() == owner.get()) {
        std::fprintf(stderr, "Warning: Attempt to present %s which is already presented or contained\n",
                     vc->className().c_str());
        return;
    }
    auto hostWindow = owner->window();
    if (!hostWindow) {
        std::fprintf(stderr, "Warning: Attempt to present %s on %s whose view is not in the window hierarchy\n",
                     vc->className().c_str(), owner->className().c_str());
        return;
    }
    // Links are recorded only after every check passes, so a refusal leaves no state behind.
    owner->presented_ = vc;
    vc->presenting_ = owner;
    // The presented view goes on top of the window, above everything the window holds now;
    // what is added to the window later (overlays, message views) lies above it.
    auto view = vc->view();
    view->setFrame(hostWindow->bounds());
    view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    hostWindow->addSubview(view);
    // Only FullScreen hides the presenter, and only while it is shown; the default Automatic style
    // never does.
    bool covers = vc->presentationStyle_ == ModalPresentationStyle::FullScreen;
    bool ownerShown = owner->state_ == AppearanceState::Appeared || owner->state_ == AppearanceState::Appearing;
    if (covers && ownerShown) {
        // Tells dismissPresented to bring the presenter back.
        owner->hiddenByPresentation_ = true;
        // The order is owner willDisappear, presented willAppear, layout, presented didAppear,
        // owner didDisappear.
        owner->willDisappearTree(animated);
    }
    vc->willAppearTree(animated);
    view->layoutNow();
    vc->didAppearTree(animated);
    if (covers && ownerShown) owner->didDisappearTree(animated);
    if (completion) completion();
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    auto root = rootAncestor();
    // A root that presents something has that dismissed first, even when it is itself presented. A
    // presented controller otherwise asks its presenter. With neither, only the completion runs.
    if (root->presented_) return root->dismissPresented(animated, std::move(completion));
    if (auto p = root->presenting_.lock()) return p->dismissPresented(animated, std::move(completion));
    if (completion) completion();
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
    auto self = sharedAs<ViewController>();
    // This local copy keeps the presented controller alive after presented_ is reset.
    auto p = presented_;
    if (!p) {
        if (completion) completion();
        return;
    }
    // Nested presentations disappear before the one being dismissed.
    p->tearDownPresentations(animated);
    bool reappear = hiddenByPresentation_;
    // The presenter's willAppear comes before the presented controller's disappearance, and its
    // didAppear comes after the view leaves the window and layout runs.
    if (reappear) willAppearTree(animated);
    p->willDisappearTree(animated);
    p->didDisappearTree(animated);
    presented_.reset();
    p->presenting_.reset();
    p->takeViewOffWindow();
    if (reappear) {
        hiddenByPresentation_ = false;
        if (view_) view_->layoutNow();
        didAppearTree(animated);
    }
    if (completion) completion();
}

void ViewController::tearDownPresentations(bool animated) {
    auto root = rootAncestor();
    auto p = root->presented_;
    if (!p) return;
    // Recurses first, so the deepest presented controller disappears first.
    p->tearDownPresentations(animated);
    p->disappearTree(animated);
    root->presented_.reset();
    p->presenting_.reset();
    p->takeViewOffWindow();
    // The flag is cleared without bringing the root back; any reappearance is left to the caller.
    root->hiddenByPresentation_ = false;
}

void ViewController::takeViewOffWindow() {
    // Removes the view only when it sits directly on a window, as a presented view does.
    if (view_ && std::dynamic_pointer_cast<Window>(view_->superview())) view_->removeFromSuperview();
}

void ViewController::appearTree(bool animated) {
    // Layout falls between will and did, as it does in presentation.
    willAppearTree(animated);
    if (view_) view_->layoutNow();
    didAppearTree(animated);
}

void ViewController::disappearTree(bool animated) {
    willDisappearTree(animated);
    didDisappearTree(animated);
}

void ViewController::willAppearTree(bool animated) {
    // Makes a repeated willAppear a no-op.
    if (state_ == AppearanceState::Appearing || state_ == AppearanceState::Appeared) return;
    // The local strong reference keeps the controller alive while hooks and children run.
    auto self = sharedAs<ViewController>();
    // Loads the view before viewWillAppear.
    view();
    state_ = AppearanceState::Appearing;
    ++counts_.viewWillAppear;
    viewWillAppear(animated);
    // Will-calls reach the parent before its children.
    for (auto& c : appearanceChildren()) c->willAppearTree(animated);
}

void ViewController::didAppearTree(bool animated) {
    // didAppear counts only after willAppear; from Disappeared it is ignored.
    if (state_ != AppearanceState::Appearing) return;
    auto self = sharedAs<ViewController>();
    // Did-calls reach the children before the parent.
    for (auto& c : appearanceChildren()) c->didAppearTree(animated);
    state_ = AppearanceState::Appeared;
    ++counts_.viewDidAppear;
    viewDidAppear(animated);
}

void ViewController::willDisappearTree(bool animated) {
    // Disappearing is allowed from Appearing too, so an appearance can be cut short.
    if (state_ != AppearanceState::Appeared && state_ != AppearanceState::Appearing) return;
    auto self = sharedAs<ViewController>();
    state_ = AppearanceState::Disappearing;
    ++counts_.viewWillDisappear;
    viewWillDisappear(animated);
    for (auto& c : appearanceChildren()) c->willDisappearTree(animated);
}

void ViewController::didDisappearTree(bool animated) {
    if (state_ != AppearanceState::Disappearing) return;
    auto self = sharedAs<ViewController>();
    for (auto& c : appearanceChildren()) c->didDisappearTree(animated);
    state_ = AppearanceState::Disappeared;
    ++counts_.viewDidDisappear;
    viewDidDisappear(animated);
}

}  // namespace platform::ui
