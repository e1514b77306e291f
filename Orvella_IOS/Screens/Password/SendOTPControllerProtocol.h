#pragma once

#include "Orvella_IOS/Screens/Base/BaseViewControllerProtocol.h"

namespace orvella {

// The model's view of its screen. The password screens add their operations here.
class SendOTPControllerProtocol : public virtual BaseViewControllerProtocol {};

}  // namespace orvella
