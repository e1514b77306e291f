#pragma once

#include <functional>
#include <string>

namespace platform::localauth {

enum class LAPolicy : int {
    DeviceOwnerAuthenticationWithBiometrics = 1,  // biometrics only
    DeviceOwnerAuthentication = 2,                 // biometrics or the device passcode
};

enum class LABiometryType : int { None = 0, TouchID = 1, FaceID = 2 };

// Error codes of local authentication.
enum LAError : int {
    LAErrorAuthenticationFailed = -1,
    LAErrorUserCancel = -2,
    LAErrorUserFallback = -3,
    LAErrorSystemCancel = -4,
    LAErrorPasscodeNotSet = -5,
    LAErrorBiometryNotAvailable = -6,
    LAErrorBiometryNotEnrolled = -7,
    LAErrorBiometryLockout = -8,
    LAErrorNotInteractive = -1004,
};

// A local-authentication context. What the device can do comes from the device profile
// (biometry hardware, enrolment, passcode); the user's answers come from the Authenticator
// (scripted by tests, a prompt in the running program).
class LAContext {
public:
    LAContext();
    // Whether the policy can be evaluated now; *error receives an LAError when not.
    bool canEvaluatePolicy(LAPolicy policy, int* error = nullptr);
    // The device's biometry type, known after canEvaluatePolicy (None before).
    LABiometryType biometryType() const { return biometryType_; }
    // Asks the user with the reason text; the reply (success, LAError or 0) arrives on a
    // background thread, never on the calling thread.
    void evaluatePolicy(LAPolicy policy, const std::string& localizedReason,
                        std::function<void(bool success, int error)> reply);

private:
    LABiometryType biometryType_ = LABiometryType::None;
};

}  // namespace platform::localauth
