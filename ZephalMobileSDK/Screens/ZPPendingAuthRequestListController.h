#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Bundle.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"

namespace zephal {

// The pending-authorisation screen (nib "PendingAuthRequestListController"). The entry screen
// or the one-time-code screen creates it from its nib, makes the entry screen its `delegate`
// (held strongly: it keeps the entry screen alive for the callbacks it relays to the host) and
// pushes it.
//
// So far this is the shell the entry flow needs: the class, its delegate and its nib (an empty
// screen). Fetching, showing, authorising and declining requests, registration and
// de-registration are still to come; outcomes go to the delegate through
// CallBackListener::send.
class ZPPendingAuthRequestListController : public ZephalBaseViewController {
public:
    using ObjectRef = platform::foundation::ObjectRef;

    static constexpr const char* kNibName = "PendingAuthRequestListController";

    // A new screen whose view comes from its nib in the SDK's resource bundle.
    static std::shared_ptr<ZPPendingAuthRequestListController> fromNib();
    // Registers the nib in the bundle.
    static void registerNib(const std::shared_ptr<platform::ui::Bundle>& bundle);

    using ZephalBaseViewController::ZephalBaseViewController;
    std::string className() const override { return "ZPPendingAuthRequestListController"; }

    ObjectRef delegate() const { return delegate_; }
    void setDelegate(ObjectRef delegate) { delegate_ = std::move(delegate); }

private:
    ObjectRef delegate_;
};

}  // namespace zephal
