#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform::testing {
struct StandIns;
}  // namespace platform::testing

namespace platform::localauth {

// The user's side of local authentication. Tests script the answers; the running program can
// install a prompt. Every request is recorded with its reason (or prompt) text, the newest
// kKeptRequests of them: the running program is asked on every approval.
class Authenticator {
public:
    static constexpr std::size_t kKeptRequests = 64;

    enum class Answer { Succeed, Cancel, Fail, NotAvailable };
    // Where a protected private key asks for authentication: when it is looked up in the
    // keychain, or when it signs.
    enum class AuthenticationPoint { Lookup, Signing };

    static Authenticator& shared();

    // Answers given in order; when none is queued the default answer is given (Succeed).
    void queueAnswers(std::vector<Answer> answers);
    void setDefaultAnswer(Answer answer);
    // Replaces the scripted answers with a function (the running program's prompt).
    void setPrompt(std::function<Answer(const std::string& reason)> prompt);

    void setAuthenticationPoint(AuthenticationPoint point);
    AuthenticationPoint authenticationPoint() const;

    // Asks for an answer now (blocking the calling thread); records the reason.
    Answer ask(const std::string& reason);
    // The key-use gate of protected keys: 0 for success, -128 (cancelled), -25293 (failed) or
    // -25291 (not available: no passcode, no usable biometry for a biometry-only key).
    // biometryOnly/passcodeOnly come from the key's access-control flags.
    std::int32_t authenticateKeyUse(const std::string& prompt, bool biometryOnly, bool passcodeOnly);

    std::vector<std::string> requests() const;  // reasons and prompts asked so far (the newest ones)

private:
    // The test support returns the stand-in to a process that has just started.
    friend struct platform::testing::StandIns;

    Authenticator() = default;
    mutable std::mutex mutex_;
    std::deque<Answer> queued_;
    Answer defaultAnswer_ = Answer::Succeed;
    std::function<Answer(const std::string&)> prompt_;
    AuthenticationPoint point_ = AuthenticationPoint::Signing;
    std::deque<std::string> requests_;
};

}  // namespace platform::localauth
