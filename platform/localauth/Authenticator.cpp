#include "platform/localauth/Authenticator.h"

#include "platform/device/DeviceProfile.h"

namespace platform::localauth {

using platform::device::BiometryHardware;
using platform::device::DeviceProfile;

// Created once and never deleted, so the reference stays valid even during static destruction; the
// local static is initialized once even when several threads call first.
Authenticator& Authenticator::shared() {
    static auto* instance = new Authenticator();
    return *instance;
}

void Authenticator::queueAnswers(std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    // Appends after any answers still queued rather than replacing them.
    for (Answer a : answers) queued_.push_back(a);
}

void Authenticator::setDefaultAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    defaultAnswer_ = answer;
}

void Authenticator::setPrompt(std::function<Answer(const std::string& reason)> prompt) {
    std::lock_guard lock(mutex_);
    prompt_ = std::move(prompt);
}

void Authenticator::setAuthenticationPoint(AuthenticationPoint point) {
    std::lock_guard lock(mutex_);
    point_ = point;
}

Authenticator::AuthenticationPoint Authenticator::authenticationPoint() const {
    std::lock_guard lock(mutex_);
    return point_;
}

Authenticator::Answer Authenticator::ask(const std::string& reason) {
    std::function<Answer(const std::string&)> prompt;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(reason);
        // Only the newest kKeptRequests texts stay: the 65th request drops the first.
        if (requests_.size() > kKeptRequests) requests_.pop_front();
        // The queue and the default answer are used only when no prompt is installed; while a
        // prompt is set, queued answers stay untouched.
        if (!prompt_) {
            if (queued_.empty()) return defaultAnswer_;
            Answer a = queued_.front();
            queued_.pop_front();
            return a;
        }
        // The prompt is copied so that a setPrompt call during a slow prompt does not touch the
        // function that is running.
        prompt = prompt_;
    }
    // The prompt may wait for the user; it runs without the lock.
    try {
        return prompt(reason);
    } catch (...) {
        // A prompt that throws counts as a failed authentication.
        return Answer::Fail;
    }
}

std::int32_t Authenticator::authenticateKeyUse(const std::string& prompt, bool biometryOnly, bool passcodeOnly) {
    constexpr std::int32_t kSuccess = 0, kCancelled = -128, kFailed = -25293, kNotAvailable = -25291;
    const DeviceProfile& device = DeviceProfile::current();
    const bool biometryUsable = device.biometry() != BiometryHardware::None && device.biometryEnrolled();
    const bool passcode = device.passcodeSet();
    // Availability is decided before asking, so a refused key use records no request. With neither
    // flag set, usable biometry or a passcode alone is enough.
    if (biometryOnly && !biometryUsable) return kNotAvailable;
    if (passcodeOnly && !passcode) return kNotAvailable;
    if (!biometryOnly && !passcodeOnly && !biometryUsable && !passcode) return kNotAvailable;
    switch (ask(prompt)) {
        case Answer::Succeed: return kSuccess;
        case Answer::Cancel: return kCancelled;
        case Answer::Fail: return kFailed;
        case Answer::NotAvailable: return kNotAvailable;
    }
    return kFailed;
}

std::vector<std::string> Authenticator::requests() const {
    std::lock_guard lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

}  // namespace platform::localauth
