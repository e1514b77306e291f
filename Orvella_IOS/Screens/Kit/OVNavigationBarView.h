#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Orvella_IOS/Screens/Kit/DelegateOVNavigationBarView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace orvella {

// The app's own bar: a status-bar strip and a bar with a title and a left button (nib
// "OVNavigationBarView", 88 points tall).
class OVNavigationBarView : public platform::ui::View {
public:
    static constexpr double kHeight = 88;

    // Made with make(): the nib is loaded with the view as owner.
    static std::shared_ptr<OVNavigationBarView> make(platform::ui::Rect frame = {});
    using View::View;
    std::string className() const override { return "OVNavigationBarView"; }

    struct Outlets {
        std::shared_ptr<platform::ui::View> statusBarView, navigationBarView;
        std::shared_ptr<platform::ui::Label> titleLabel;
        std::shared_ptr<platform::ui::Button> leftButton;
    };
    // The nib's connections.
    void connect(const Outlets& outlets);

    std::shared_ptr<platform::ui::View> statusBarView() const { return statusBarView_.lock(); }
    std::shared_ptr<platform::ui::View> navigationBarView() const { return navigationBarView_.lock(); }
    std::shared_ptr<platform::ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<platform::ui::Button> leftButton() const { return leftButton_.lock(); }

    std::shared_ptr<DelegateOVNavigationBarView> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<DelegateOVNavigationBarView>& d) { delegate_ = d; }
    const std::optional<std::string>& title() const { return title_; }
    // Sets the title label's text.
    void setTitle(std::optional<std::string> title);
    const std::shared_ptr<platform::ui::Image>& iconLeftButton() const { return iconLeftButton_; }
    // Sets the left button's image for the normal state.
    void setIconLeftButton(std::shared_ptr<platform::ui::Image> icon);

    // The left button's action: tells the delegate.
    void handleTapLeftButtonAction();

private:
    void commonInit();

    std::weak_ptr<platform::ui::View> statusBarView_, navigationBarView_;
    std::weak_ptr<platform::ui::Label> titleLabel_;
    std::weak_ptr<platform::ui::Button> leftButton_;
    std::weak_ptr<DelegateOVNavigationBarView> delegate_;
    std::optional<std::string> title_;
    std::shared_ptr<platform::ui::Image> iconLeftButton_;
};

}  // namespace orvella
