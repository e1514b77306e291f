#include "Orvella_IOS/Screens/Kit/OVSwitchboardView.h"

#include <mutex>

#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Kit/ViewExtension.h"

namespace orvella {

using namespace platform::ui;

namespace {
struct HotlineSource {
    std::mutex mutex;
    std::function<std::string()> source;
};
HotlineSource& hotlineSource() {
    static auto* s = new HotlineSource();
    return *s;
}
}  // namespace

std::shared_ptr<OVSwitchboardView> OVSwitchboardView::make(Rect frame) {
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

void OVSwitchboardView::setHotlineSource(std::function<std::string()> source) {
    std::lock_guard lock(hotlineSource().mutex);
    hotlineSource().source = std::move(source);
}

std::string OVSwitchboardView::hotlineText() {
    std::function<std::string()> source;
    {
        std::lock_guard lock(hotlineSource().mutex);
        source = hotlineSource().source;
    }
    return (source ? source() : std::string()) + " (Nhánh 1)";
}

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
        label->setText(hotlineText());
        label->setTextColor(EnumConstant::redColor());
        label->setFont(EnumConstant::font(EnumConstant::kFontBold, 14));
    }
}

}  // namespace orvella
