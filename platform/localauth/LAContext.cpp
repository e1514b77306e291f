/*
 * Answers local-authentication policy questions from the current device profile and the shared
 * Authenticator. policyError() decides from the biometry hardware, enrolment and passcode whether
 * a policy can run; canEvaluatePolicy reports that at once, while evaluatePolicy repeats the check
 * on the global dispatch queue, asks the Authenticator and maps its answer to an LAError for the
 * reply.
 */
#include "platform/localauth/LAContext.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/localauth/Authenticator.h"

namespace platform::localauth {

using platform::device::BiometryHardware;
using platform::device::DeviceProfile;

namespace {

LABiometryType typeOf(BiometryHardware hardware) {
    switch (hardware) {
        case BiometryHardware::Touch: return LABiometryType::TouchID;
        case BiometryHardware::Face: return LABiometryType::FaceID;
        case BiometryHardware::None: break;
    }
    return LABiometryType::None;
}

// 0 when the policy can be evaluated on this device, else the LAError.
int policyError(LAPolicy policy) {
    const DeviceProfile& device = DeviceProfile::current();
    const bool hardware = device.biometry() != BiometryHardware::None;
    const bool passcode = device.passcodeSet();
    // The order of checks decides which error wins: a device without biometry hardware reports
    // BiometryNotAvailable even with no passcode, and one with hardware but neither passcode nor
    // enrolment reports PasscodeNotSet.
    switch (policy) {
        case LAPolicy::DeviceOwnerAuthenticationWithBiometrics:
            if (!hardware) return LAErrorBiometryNotAvailable;
            if (!passcode) return LAErrorPasscodeNotSet;
            if (!device.biometryEnrolled()) return LAErrorBiometryNotEnrolled;
            return 0;
        case LAPolicy::DeviceOwnerAuthentication:
            if (!passcode) return LAErrorPasscodeNotSet;
            return 0;
    }
    // Reached only for a policy value outside the two handled ones.
    return LAErrorBiometryNotAvailable;
}

}  // namespace

LAContext::LAContext() = default;

bool LAContext::canEvaluatePolicy(LAPolicy policy, int* error) {
    // biometryType_ follows the hardware even when the policy fails, for example FaceID hardware
    // on a device with no passcode.
    biometryType_ = typeOf(DeviceProfile::current().biometry());
    int e = policyError(policy);
    if (error) *error = e;
    return e == 0;
}

void LAContext::evaluatePolicy(LAPolicy policy, const std::string& localizedReason,
                               std::function<void(bool success, int error)> reply) {
    biometryType_ = typeOf(DeviceProfile::current().biometry());
    // The block captures no pointer to the context, only copies of the policy, reason and reply,
    // so it can run after the context is gone. The policy is checked again inside it, so the
    // device state at run time decides.
    platform::foundation::DispatchQueue::global().async([policy, localizedReason, reply = std::move(reply)] {
        // Without a reply nothing is asked, so no request is recorded.
        if (!reply) return;
        int e = policyError(policy);
        if (e != 0) {
            reply(false, e);
            return;
        }
        // ask may block this queue thread for as long as an installed prompt waits.
        switch (Authenticator::shared().ask(localizedReason)) {
            case Authenticator::Answer::Succeed: reply(true, 0); return;
            case Authenticator::Answer::Cancel: reply(false, LAErrorUserCancel); return;
            case Authenticator::Answer::Fail: reply(false, LAErrorAuthenticationFailed); return;
            // NotAvailable is mapped by policy: PasscodeNotSet for DeviceOwnerAuthentication,
            // BiometryNotAvailable for the biometrics policy.
            case Authenticator::Answer::NotAvailable:
                reply(false, policy == LAPolicy::DeviceOwnerAuthentication ? LAErrorPasscodeNotSet
                                                                           : LAErrorBiometryNotAvailable);
                return;
        }
    });
}

}  // namespace platform::localauth
