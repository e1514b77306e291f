/*
 * Shows a failed reply on the screen as a toast or an error alert, chosen by its error code.
 */
#include "Orvella_IOS/Screens/Password/FailureReport.h"

namespace orvella {

void FailureReport::show(BaseViewControllerProtocol& controller, const OrvellaAPIResponse& failure) {
    std::string message = failure.description.value_or("");
    if (failure.errorCode && *failure.errorCode == "06") controller.showToast(message);
    else controller.showErrorAlert(message);
}

}  // namespace orvella
