/*
 * Builds the log-in request body.
 */
#include "Orvella_IOS/Services/API/LoginAPIBody.h"

#include "platform/ui/Application.h"

namespace orvella {

// The vendor identifier is read once, here; encoded() reuses the stored text and never asks the
// system again.
LoginAPIBody::LoginAPIBody(std::string userName, std::string password)
    : userName(std::move(userName)),
      password(std::move(password)),
      platform("ios"),
      deviceId(platform::ui::Application::shared().identifierForVendor()) {}

platform::foundation::Value LoginAPIBody::encoded() const {
    return platform::foundation::Value{
        {"userName", userName}, {"password", password}, {"platform", platform}, {"deviceId", deviceId}};
}

}  // namespace orvella
