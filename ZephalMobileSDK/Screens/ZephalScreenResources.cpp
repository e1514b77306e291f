/*
 * Fills the SDK's resource bundle with the screen layer's nibs and alert-view makers. A load-time
 * initialiser adds registerInBundle to ZephalMobileBundle's registrations, so the bundle can call
 * it with itself whenever it registers its resources. registerOnce asks the bundle to do that
 * registering.
 */
#include "ZephalMobileSDK/Screens/ZephalScreenResources.h"

#include "platform/ui/Bundle.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/Resources/ZephalMobileBundle.h"
#include "ZephalMobileSDK/Screens/AboutTableCell.h"
#include "ZephalMobileSDK/Screens/AppSettingsTableCell.h"
#include "ZephalMobileSDK/Screens/CustomAlertview.h"
#include "ZephalMobileSDK/Screens/CustomAlertviewTQW.h"
#include "ZephalMobileSDK/Screens/GetMobileNumberView.h"
#include "ZephalMobileSDK/Screens/GetOTPOnAuthenticationView.h"
#include "ZephalMobileSDK/Screens/LoginTableViewCell.h"
#include "ZephalMobileSDK/Screens/PendingAuthCellOne.h"
#include "ZephalMobileSDK/Screens/PendingAuthCellTwo.h"
#include "ZephalMobileSDK/Screens/QRScannerController.h"
#include "ZephalMobileSDK/Screens/SideMenuCustomCell.h"
#include "ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h"
#include "ZephalMobileSDK/Screens/ZephalOTPViewController.h"
#include "ZephalMobileSDK/Screens/ZephalSDKMainViewController.h"

namespace zephal {

namespace {

// Installed while the library loads, before anything can use the bundle.
const bool installed = [] {
    // This runs during static initialisation, before main(), so the registration is in place
    // before the session object, a screen or the facade can reach the bundle.
    ZephalMobileBundle::addRegistration(&ZephalScreenResources::registerInBundle);
    return true;
}();

}  // namespace

// Naming `installed` odr-uses it, which ties this function to the file's initialiser above. The
// registering itself, and whether it happens once, is left to
// ZephalMobileBundle::registerResources.
void ZephalScreenResources::registerOnce() {
    (void)installed;
    ZephalMobileBundle::registerResources();
}

void ZephalScreenResources::registerInBundle(const std::shared_ptr<platform::ui::Bundle>& bundle) {
    // Screens.
    ZephalSDKMainViewController::registerNib(bundle);
    ZephalOTPViewController::registerNib(bundle);
    ZPPendingAuthRequestListController::registerNib(bundle);
    QRScannerController::registerNib(bundle);
    // Views.
    CustomAlertview::registerNib(bundle);
    CustomAlertviewTQW::registerNib(bundle);
    GetOTPOnAuthenticationView::registerNib(bundle);
    GetMobileNumberView::registerNib(bundle);
    // Cells.
    AppSettingsTableCell::registerNib(bundle);
    LoginTableViewCell::registerNib(bundle);
    PendingAuthCellOne::registerNib(bundle);
    PendingAuthCellTwo::registerNib(bundle);
    SideMenuCustomCell::registerNib(bundle);
    AboutTableCell::registerNib(bundle);
    // The alert views the session object shows by class name.
    CustomAlertCardView::registerCard("CustomAlertview", [] { return CustomAlertview::init(); });
    CustomAlertCardView::registerCard("CustomAlertviewTQW", [] { return CustomAlertviewTQW::init(); });
}

}  // namespace zephal
