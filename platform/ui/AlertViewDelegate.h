#pragma once

#include <memory>

namespace platform::ui {

class AlertView;

// The delegate of a legacy alert view; every method has a default.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    // alertView:clickedButtonAtIndex: — the cancel button is index 0 when there is one, the
    // other buttons follow in order.
    virtual void clickedButtonAtIndex(const std::shared_ptr<AlertView>& alertView, long buttonIndex) {}
    virtual void willDismissWithButtonIndex(const std::shared_ptr<AlertView>& alertView, long buttonIndex) {}
    virtual void didDismissWithButtonIndex(const std::shared_ptr<AlertView>& alertView, long buttonIndex) {}
};

}  // namespace platform::ui
