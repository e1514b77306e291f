/*
 * Builds the body that asks for the forgotten-password code.
 */
#include "Orvella_IOS/Services/API/OtpForgotPasswordAPIBody.h"

#include "platform/ui/Application.h"

namespace orvella {

// As in LoginAPIBody, the vendor identifier is read once, at construction on the main thread, and
// stored for encoded().
OtpForgotPasswordAPIBody::OtpForgotPasswordAPIBody(std::string userName)
    : userName(std::move(userName)), platform("ios"), deviceId(platform::ui::Application::shared().identifierForVendor()) {}

platform::foundation::Value OtpForgotPasswordAPIBody::encoded() const {
    return platform::foundation::Value{{"userName", userName}, {"platform", platform}, {"deviceId", deviceId}};
}

}  // namespace orvella
