#pragma once

// The XML-to-dictionary reader lies in platform/foundation, where the stand-in services may use
// it too (they read a request's XML by the device's code); its name here stays for the code that
// includes it from here.
#include "platform/foundation/XMLDocumentReader.h"

namespace platform::support {

using foundation::XMLDocumentReader;

}  // namespace platform::support
