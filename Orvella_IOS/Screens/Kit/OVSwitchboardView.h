#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace orvella {

// The hotline banner: the logo, "Tổng đài CSKH : " and the configured hotline followed by
// " (Nhánh 1)" (nib "OVSwitchboardView").
class OVSwitchboardView : public platform::ui::View {
public:
    static std::shared_ptr<OVSwitchboardView> make(platform::ui::Rect frame = {});
    using View::View;
    std::string className() const override { return "OVSwitchboardView"; }

    struct Outlets {
        std::shared_ptr<platform::ui::ImageView> imageView;
        std::shared_ptr<platform::ui::Label> switchboardLabel, numberLabel;
    };
    void connect(const Outlets& outlets);

    std::shared_ptr<platform::ui::ImageView> imageView() const { return imageView_.lock(); }
    std::shared_ptr<platform::ui::Label> switchboardLabel() const { return switchboardLabel_.lock(); }
    std::shared_ptr<platform::ui::Label> numberLabel() const { return numberLabel_.lock(); }

    // The hotline text: the configured number followed by " (Nhánh 1)". Without a source it
    // throws std::logic_error: the app was not wired.
    static std::string hotlineText();
    // Where the banner reads the configured number: the app's wiring gives its setting (the kit
    // knows no app state).
    static void setHotlineSource(std::function<std::string()> source);
    static bool hasHotlineSource();

private:
    void commonInit();
    std::weak_ptr<platform::ui::ImageView> imageView_;
    std::weak_ptr<platform::ui::Label> switchboardLabel_, numberLabel_;
};

}  // namespace orvella
