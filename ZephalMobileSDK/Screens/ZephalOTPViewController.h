#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Bundle.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"

namespace zephal {

// The one-time-code screen (nib "OTPViewController"). The entry screen creates it from its nib,
// makes itself the screen's `delegate` (weak; the screen sends it nothing) and its
// `SDKMainControllerContext` (strong; handed on as the delegate of the pending-authorisation
// screen that this screen pushes), and pushes it without animation.
//
// So far this is the shell the entry flow needs: the class, its two properties and its nib
// (an empty screen). The code check itself is still to come.
class ZephalOTPViewController : public ZephalBaseViewController {
public:
    using ObjectRef = platform::foundation::ObjectRef;

    static constexpr const char* kNibName = "OTPViewController";

    // A new screen whose view comes from its nib in the SDK's resource bundle.
    static std::shared_ptr<ZephalOTPViewController> fromNib();
    // Registers the nib in the bundle.
    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

    using ZephalBaseViewController::ZephalBaseViewController;
    std::string className() const override { return "ZephalOTPViewController"; }

    ObjectRef delegate() const { return delegate_.lock(); }
    void setDelegate(const ObjectRef& delegate) { delegate_ = delegate; }
    ObjectRef SDKMainControllerContext() const { return SDKMainControllerContext_; }
    void setSDKMainControllerContext(ObjectRef context) { SDKMainControllerContext_ = std::move(context); }

private:
    std::weak_ptr<platform::foundation::Object> delegate_;
    ObjectRef SDKMainControllerContext_;
};

}  // namespace zephal
