/*
 * Holds the shared key-size text under a mutex, suggests a key storage kind from the OS version
 * and Secure Enclave support, and runs a biometric check whose outcome is reported either as a
 * keychain status or as a boolean derived from it.
 */
#include "Keystead/Singleton.h"

#include <charconv>
#include <memory>
#include <mutex>

#include "Keystead/KDCompactDeviceInfo.h"
#include "platform/device/DeviceProfile.h"
#include "platform/localauth/LAContext.h"
#include "platform/security/SecurityTypes.h"

namespace keystead {

namespace {

// Guards lazy creation of the shared instance, so concurrent first calls all get the same object.
std::mutex singletonMutex;
std::shared_ptr<Singleton> sharedSingleton;

// The leading decimal number of a version text ("12.4.1" -> 12.4); 0 when there is none.
float leadingVersionNumber(const std::string& text) {
    float value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    auto result = std::from_chars(begin, end, value, std::chars_format::fixed);
    // A text with no leading number, such as an empty one, fails to parse and reads as 0, which
    // getKeyStorage reports as "None".
    return result.ec == std::errc() ? value : 0.0f;
}

// Keychain status of a local-authentication error.
std::int32_t statusOfAuthenticationError(int error) {
    using namespace platform::localauth;
    switch (error) {
        case LAErrorUserCancel:
        case LAErrorSystemCancel:
        case LAErrorUserFallback:
            return platform::security::errSecUserCanceled;
        case LAErrorAuthenticationFailed:
            return platform::security::errSecAuthFailed;
        default:
            return platform::security::errSecNotAvailable;
    }
}

}  // namespace

std::shared_ptr<Singleton> Singleton::sharedInstance() {
    std::lock_guard lock(singletonMutex);
    if (!sharedSingleton) sharedSingleton = std::make_shared<Singleton>();
    return sharedSingleton;
}

std::string Singleton::keySize() const {
    std::lock_guard lock(mutex_);
    return keySize_;
}

void Singleton::setKeySize(std::string value) {
    std::lock_guard lock(mutex_);
    keySize_ = std::move(value);
}

std::string Singleton::getKeyStorage() {
    const float version = leadingVersionNumber(platform::device::DeviceProfile::current().systemVersion());
    // Version 8.x, e.g. "8.4", falls past both checks to "SoftwareLocalAuthentication" whatever
    // the Secure Enclave answer is.
    if (version < 8.0f) return "None";
    const bool secureEnclave = KDCompactDeviceInfo::shared()->deviceSupportSecureEnclave();
    if (version >= 9.0f) return secureEnclave ? "Hardware" : "Software";
    return "SoftwareLocalAuthentication";
}

void Singleton::isLocallyAuthenticate(std::function<void(bool)> completion) {
    locallyAuthenticateWithStatus([completion = std::move(completion)](std::int32_t status) {
        if (completion) completion(status == platform::security::errSecSuccess);
    });
}

void Singleton::locallyAuthenticateWithStatus(std::function<void(std::int32_t)> completion) {
    using platform::localauth::LAContext;
    using platform::localauth::LAPolicy;
    auto context = std::make_shared<LAContext>();
    int error = 0;
    // When biometrics cannot be evaluated, the completion runs at once on the calling thread with
    // errSecNotAvailable; the error detail is not used.
    if (!context->canEvaluatePolicy(LAPolicy::DeviceOwnerAuthenticationWithBiometrics, &error)) {
        if (completion) completion(platform::security::errSecNotAvailable);
        return;
    }
    context->evaluatePolicy(LAPolicy::DeviceOwnerAuthenticationWithBiometrics, "test",
                            [context, completion = std::move(completion)](bool success, int replyError) {
                                if (!completion) return;
                                completion(success ? platform::security::errSecSuccess
                                                   : statusOfAuthenticationError(replyError));
                            });
}

}  // namespace keystead
