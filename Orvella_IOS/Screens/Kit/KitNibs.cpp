// The nibs of the UI kit, as factories: each builds the view tree, connects the outlets and the
// actions on its owner, and returns the content view.
#include "Orvella_IOS/Screens/Kit/KitNibs.h"

#include "Orvella_IOS/Resources/OrvellaResources.h"
#include "Orvella_IOS/Screens/Kit/OVNavigationBarView.h"
#include "Orvella_IOS/Screens/Kit/OVSwitchboardView.h"
#include "Orvella_IOS/Screens/Kit/OVTextField.h"
#include "Orvella_IOS/Screens/Kit/OVViewTextField.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/ImageView.h"

namespace orvella {

using namespace platform::ui;
using platform::foundation::ObjectRef;

namespace {

// Lets a view follow its parent in both width and height; used for the text field's container.
constexpr unsigned kFlexibleSize = AutoresizingFlexibleWidth | AutoresizingFlexibleHeight;

std::vector<ObjectRef> navigationBarNib(const ObjectRef& owner) {
    // Builds a 375-wide bar from two 44-point strips, a status-bar area on top and the bar below,
    // both stretching with width.
    auto content = std::make_shared<View>(Rect(0, 0, 375, OVNavigationBarView::kHeight));
    OVNavigationBarView::Outlets o;
    o.statusBarView = std::make_shared<View>(Rect(0, 0, 375, 44));
    o.statusBarView->setAutoresizingMask(AutoresizingFlexibleWidth);
    o.navigationBarView = std::make_shared<View>(Rect(0, 44, 375, 44));
    o.navigationBarView->setAutoresizingMask(AutoresizingFlexibleWidth);
    // The button covers x 4 to 48 and the title x 56 to 319, leaving 56 points on each side of the
    // 375 width, so the centred title sits in the middle of the bar.
    o.leftButton = std::make_shared<Button>(Rect(4, 0, 44, 44));
    o.titleLabel = std::make_shared<Label>(Rect(56, 0, 263, 44));
    o.titleLabel->setTextAlignment(TextAlignment::Center);
    o.titleLabel->setAutoresizingMask(AutoresizingFlexibleWidth);
    o.navigationBarView->addSubview(o.leftButton);
    o.navigationBarView->addSubview(o.titleLabel);
    content->addSubview(o.statusBarView);
    content->addSubview(o.navigationBarView);
    // When the owner is not an OVNavigationBarView, the tree is still built and returned, but no
    // outlets or action are connected.
    if (auto bar = std::dynamic_pointer_cast<OVNavigationBarView>(owner)) {
        bar->connect(o);
        // The bar is the button's target; a touch-up inside calls handleTapLeftButtonAction on it.
        o.leftButton->addTarget(bar, "handleTapLeftButton", &OVNavigationBarView::handleTapLeftButtonAction,
                                ControlEventTouchUpInside);
    }
    // Only the content view is returned as the nib's top-level object; the other views are reached
    // through it or through the outlets.
    return {content};
}

std::vector<ObjectRef> textFieldNib(const ObjectRef& owner) {
    auto content = std::make_shared<View>(Rect(0, 0, 343, OVTextField::kHeight));
    OVTextField::Outlets o;
    // The container takes the content's bounds and stretches in both directions.
    o.containerView = std::make_shared<View>(content->bounds());
    o.containerView->setAutoresizingMask(kFlexibleSize);
    o.textField = std::make_shared<TextField>(Rect(12, 0, 331, 44));
    // The clear button and stack view sit at the right edge with zero width, each held there by
    // its own width constraint starting at 0; the outlets hand those constraints to the owner.
    o.clearButton = std::make_shared<Button>(Rect(343, 0, 0, 44));
    o.stackView = std::make_shared<StackView>(Rect(343, 0, 0, 44));
    o.constraintWidthClearButton = LayoutConstraint::constant(o.clearButton, LayoutConstraint::Attribute::Width, 0);
    o.constraintWidthStackView = LayoutConstraint::constant(o.stackView, LayoutConstraint::Attribute::Width, 0);
    o.clearButton->addConstraint(o.constraintWidthClearButton);
    o.stackView->addConstraint(o.constraintWidthStackView);
    o.containerView->addSubview(o.textField);
    o.containerView->addSubview(o.clearButton);
    o.containerView->addSubview(o.stackView);
    content->addSubview(o.containerView);
    if (auto field = std::dynamic_pointer_cast<OVTextField>(owner)) {
        field->connect(o);
        // Every edit fires handleChangeTextField, and a tap on the clear button fires
        // handleTapClearButton, both on the owning field.
        o.textField->addTarget(field, "handleChangeTextField", &OVTextField::handleChangeTextField,
                               ControlEventEditingChanged);
        o.clearButton->addTarget(field, "handleTapClearButton", &OVTextField::handleTapClearButton,
                                 ControlEventTouchUpInside);
    }
    return {content};
}

std::vector<ObjectRef> viewTextFieldNib(const ObjectRef& owner) {
    auto content = std::make_shared<View>(Rect(0, 0, 343, OVViewTextField::kHeight));
    OVViewTextField::Outlets o;
    o.titleLabel = std::make_shared<Label>(Rect(0, 0, 343, 20));
    o.titleLabel->setAutoresizingMask(AutoresizingFlexibleWidth);
    // The inner field is itself an OVTextField, placed 24 points down, below the 20-point title,
    // at the content's full width.
    o.textField = OVTextField::make(Rect(0, 24, 343, OVTextField::kHeight));
    o.textField->setAutoresizingMask(AutoresizingFlexibleWidth);
    content->addSubview(o.titleLabel);
    content->addSubview(o.textField);
    // No action is connected here; this view only receives its outlets.
    if (auto view = std::dynamic_pointer_cast<OVViewTextField>(owner)) view->connect(o);
    return {content};
}

std::vector<ObjectRef> switchboardNib(const ObjectRef& owner) {
    // A 40-point row: a 40×40 image, the label from x 48 to 168 and the number from 168 to 343,
    // with only the number stretching with width.
    auto content = std::make_shared<View>(Rect(0, 0, 343, 40));
    OVSwitchboardView::Outlets o;
    o.imageView = std::make_shared<ImageView>(Rect(0, 0, 40, 40));
    o.switchboardLabel = std::make_shared<Label>(Rect(48, 0, 120, 40));
    o.numberLabel = std::make_shared<Label>(Rect(168, 0, 175, 40));
    o.numberLabel->setAutoresizingMask(AutoresizingFlexibleWidth);
    content->addSubview(o.imageView);
    content->addSubview(o.switchboardLabel);
    content->addSubview(o.numberLabel);
    if (auto view = std::dynamic_pointer_cast<OVSwitchboardView>(owner)) view->connect(o);
    return {content};
}

// Installed while the library loads, before any kit view can load its nib.
[[maybe_unused]] const bool installed = [] {
    // This only adds the function to OrvellaResources' registrations; the nibs enter the bundle
    // when registerNibs itself runs.
    OrvellaResources::addRegistration(&KitNibs::registerNibs);
    return true;
}();

}  // namespace

void KitNibs::registerNibs() {
    // Each name is the key a kit view uses to load its nib, and each factory receives the loading
    // view as its owner.
    auto bundle = Bundle::main();
    bundle->registerNib("OVNavigationBarView", navigationBarNib);
    bundle->registerNib("OVTextField", textFieldNib);
    bundle->registerNib("OVViewTextField", viewTextFieldNib);
    bundle->registerNib("OVSwitchboardView", switchboardNib);
}

}  // namespace orvella
