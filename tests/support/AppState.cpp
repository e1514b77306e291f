// The host app's part of the test programs' process state (see ProcessState.h). The push route
// (NotificationRoute) holds its receivers weakly: those of an earlier case went with its screens.
#include "Orvella_IOS/Services/API/AccountAPI.h"
#include "Orvella_IOS/Services/API/AuthenticateAPI.h"
#include "Orvella_IOS/Services/API/NimbrelAPI.h"
#include "Orvella_IOS/Services/Network/SharedInstance.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "support/ProcessState.h"

namespace {

const bool added = [] {
    orvella::testing::ProcessState::addLayer(orvella::testing::ProcessState::Layer::App, [] {
        orvella::SharedInstance<orvella::NimbrelAPI>::release();
        orvella::SharedInstance<orvella::AccountAPI>::release();
        orvella::SharedInstance<orvella::AuthenticateAPI>::release();
        orvella::AppPreferences::releaseShared();
    });
    return true;
}();

}  // namespace
