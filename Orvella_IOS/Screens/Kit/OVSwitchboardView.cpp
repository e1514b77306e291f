/*
 * Builds the hotline banner from its nib and fills the number label from a process-wide source
 * that the app wires in through setHotlineSource, so the kit never reads app state itself. make()
 * creates the view and runs commonInit, which reads that source, so the source must be set before
 * the first banner is made.
 */
#include "Orvella_IOS/Screens/Kit/OVSwitchboardView.h"

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Kit/ViewExtension.h"
#include "Orvella_IOS/Screens/Kit/WiringPoint.h"

namespace orvella {

using namespace platform::ui;

namespace {
// A function-local static, so the point is created once on first call and shared by every banner
// and by the static setters.
WiringPoint<std::function<std::string()>>& hotlineSource() {
    static auto& point = WiringPoint<std::function<std::string()>>::make("the hotline banner's source");
    return point;
}
// Made as the library loads, so that the launch's check finds it among the points.
[[maybe_unused]] const bool hotlineSourceMade = (static_cast<void>(hotlineSource()), true);
}  // namespace

std::shared_ptr<OVSwitchboardView> OVSwitchboardView::make(Rect frame) {
    // An empty frame becomes 343 by 40 points.
    if (frame.isEmpty()) frame = Rect(0, 0, 343, 40);
    auto view = std::make_shared<OVSwitchboardView>(frame);
    view->commonInit();
    return view;
}

void OVSwitchboardView::connect(const Outlets& o) {
    imageView_ = o.imageView;
    switchboardLabel_ = o.switchboardLabel;
    numberLabel_ = o.numberLabel;
}

void OVSwitchboardView::setHotlineSource(std::function<std::string()> source) { hotlineSource().set(std::move(source)); }

bool OVSwitchboardView::hasHotlineSource() { return hotlineSource().wired(); }

// Calls the source each time, so a changed setting shows in the next banner built.
std::string OVSwitchboardView::hotlineText() { return hotlineSource().get()() + " (Nhánh 1)"; }

void OVSwitchboardView::commonInit() {
    auto content = ViewExtension::loadViewFromNib(*this);
    content->setFrame(bounds());
    content->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    addSubview(content);
    if (auto image = imageView()) image->setImage(EnumConstant::imgLogoTarnwell());
    if (auto label = switchboardLabel()) {
        label->setText("Tổng đài CSKH : ");
        label->setTextColor(EnumConstant::darkColor());
        label->setFont(EnumConstant::font(EnumConstant::kFontBold, 14));
    }
    if (auto label = numberLabel()) {
        // The number label is filled only here, so a banner already shown keeps the text it was
        // built with.
        label->setText(hotlineText());
        label->setTextColor(EnumConstant::redColor());
        label->setFont(EnumConstant::font(EnumConstant::kFontBold, 14));
    }
}

}  // namespace orvella
