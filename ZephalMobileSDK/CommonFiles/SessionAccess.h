#pragma once

// The SDK's short ways to its session object and to its localised texts (internal header), for
// its own sources: every screen and the HTTP client reach the one ZephalSDKSingleton through
// these, so that a source needs no file-local copy of them.

#include <memory>
#include <string>

#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

// The shared session object (ZephalSDKSingleton::sharedInstance).
inline std::shared_ptr<ZephalSDKSingleton> session() { return ZephalSDKSingleton::sharedInstance(); }

// The text of a localisation key in the SDK's resource bundle, in the device's language.
inline std::string sdkText(const std::string& key) { return session()->getStringValueFromLanguageKey(key); }

}  // namespace zephal
