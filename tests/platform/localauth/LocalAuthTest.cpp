/*
 * Tests LAContext and the scripted Authenticator behind it, against a DeviceProfile that each case
 * sets. canEvaluatePolicy reads the profile's biometry hardware, enrollment and passcode.
 * evaluatePolicy either asks the Authenticator or fails without asking when the profile rules the
 * policy out, and it replies on a thread other than the test's. Replies post to the main queue so
 * env.pump can wait for them. The Authenticator answers from queued answers, then a default
 * answer, or from a prompt callback, keeps a bounded record of the reasons it was asked, and is
 * reset by env.restart.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/localauth/Authenticator.h"
#include "platform/localauth/LAContext.h"
#include "support/TestEnvironment.h"

using namespace platform::localauth;
using platform::device::BiometryHardware;
using platform::device::DeviceProfile;
using orvella::testing::FreshTest;

using LocalAuthTest = FreshTest;

// One device setup, with the expected errors for the biometrics policy and the owner policy and
// the biometry type reported after asking.
struct CanEvaluateCase {
    const char* name;
    BiometryHardware hardware;
    bool enrolled;
    bool passcode;
    int biometricsError;  // 0: can evaluate
    int ownerError;
    LABiometryType type;
};

TEST_F(LocalAuthTest, CanEvaluateFollowsTheDeviceProfile) {
    const CanEvaluateCase cases[] = {
        {"face enrolled", BiometryHardware::Face, true, true, 0, 0, LABiometryType::FaceID},
        {"touch enrolled", BiometryHardware::Touch, true, true, 0, 0, LABiometryType::TouchID},
        {"face not enrolled", BiometryHardware::Face, false, true, LAErrorBiometryNotEnrolled, 0, LABiometryType::FaceID},
        {"no hardware", BiometryHardware::None, false, true, LAErrorBiometryNotAvailable, 0, LABiometryType::None},
        {"no passcode", BiometryHardware::Face, true, false, LAErrorPasscodeNotSet, LAErrorPasscodeNotSet,
         LABiometryType::FaceID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // DeviceProfile::current() is shared, so each case overwrites both settings before making
        // a new context.
        DeviceProfile::current().setBiometry(c.hardware, c.enrolled);
        DeviceProfile::current().setPasscodeSet(c.passcode);
        LAContext context;
        // A new context reports None until canEvaluatePolicy has been asked once.
        EXPECT_EQ(context.biometryType(), LABiometryType::None) << "unknown before the first question";
        // A sentinel shows that a successful check writes 0 into error rather than leaving it
        // untouched.
        int error = 12345;
        EXPECT_EQ(context.canEvaluatePolicy(LAPolicy::DeviceOwnerAuthenticationWithBiometrics, &error),
                  c.biometricsError == 0);
        EXPECT_EQ(error, c.biometricsError);
        EXPECT_EQ(context.biometryType(), c.type);
        // The owner policy fails only in the no-passcode case, with the same error as biometrics,
        // so the passcode stands in for missing or unenrolled biometry.
        EXPECT_EQ(context.canEvaluatePolicy(LAPolicy::DeviceOwnerAuthentication, &error), c.ownerError == 0);
        EXPECT_EQ(error, c.ownerError);
    }
}

TEST_F(LocalAuthTest, EvaluateRepliesOnAnotherThreadWithTheScriptedAnswer) {
    struct Case {
        Authenticator::Answer answer;
        bool success;
        int error;
    };
    const Case cases[] = {
        {Authenticator::Answer::Succeed, true, 0},
        {Authenticator::Answer::Cancel, false, LAErrorUserCancel},
        {Authenticator::Answer::Fail, false, LAErrorAuthenticationFailed},
        {Authenticator::Answer::NotAvailable, false, LAErrorBiometryNotAvailable},
    };
    for (const auto& c : cases) {
        // One answer is queued per case, so each evaluation consumes exactly the answer the case
        // names.
        Authenticator::shared().queueAnswers({c.answer});
        std::atomic<bool> done{false};
        // Starting from the opposite of the expected result and a sentinel error proves that the
        // reply really set both.
        bool success = !c.success;
        int error = 999;
        std::thread::id replyThread;
        LAContext context;
        context.evaluatePolicy(LAPolicy::DeviceOwnerAuthenticationWithBiometrics, "Unlock the key",
                               [&](bool ok, int e) {
                                   success = ok;
                                   error = e;
                                   replyThread = std::this_thread::get_id();
                                   // The pump wakes for main-queue work.
                                   platform::foundation::DispatchQueue::main().async([&] { done = true; });
                               });
        // The reply may arrive later on another thread, so the test waits until pump reports that
        // done became true before checking.
        ASSERT_TRUE(env.pump([&] { return done.load(); }));
        EXPECT_EQ(success, c.success);
        EXPECT_EQ(error, c.error);
        EXPECT_NE(replyThread, std::this_thread::get_id());
    }
    // Every case reached the Authenticator, so four reasons are recorded, the first from the first
    // case.
    auto requests = Authenticator::shared().requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], "Unlock the key");
}

TEST_F(LocalAuthTest, EvaluateWithoutUsableBiometryFailsWithoutAsking) {
    // Touch hardware with nothing enrolled rules out the biometrics policy before the
    // Authenticator is consulted.
    DeviceProfile::current().setBiometry(BiometryHardware::Touch, false);
    std::atomic<bool> done{false};
    bool success = true;
    int error = 0;
    LAContext context;
    context.evaluatePolicy(LAPolicy::DeviceOwnerAuthenticationWithBiometrics, "test", [&](bool ok, int e) {
        success = ok;
        error = e;
        platform::foundation::DispatchQueue::main().async([&] { done = true; });
    });
    ASSERT_TRUE(env.pump([&] { return done.load(); }));
    EXPECT_FALSE(success);
    EXPECT_EQ(error, LAErrorBiometryNotEnrolled);
    // The request record stays empty, so the user was never asked.
    EXPECT_TRUE(Authenticator::shared().requests().empty());

    // The passcode still serves the owner policy.
    done = false;
    // The same context is reused, and the earlier biometrics failure does not carry over to the
    // owner policy.
    context.evaluatePolicy(LAPolicy::DeviceOwnerAuthentication, "passcode", [&](bool ok, int e) {
        success = ok;
        error = e;
        platform::foundation::DispatchQueue::main().async([&] { done = true; });
    });
    ASSERT_TRUE(env.pump([&] { return done.load(); }));
    EXPECT_TRUE(success);
    EXPECT_EQ(error, 0);
}

TEST_F(LocalAuthTest, KeyUseGateMapsAnswersAndDeviceState) {
    auto& auth = Authenticator::shared();
    // Answers are consumed in queue order, and each maps to a fixed status: Succeed to 0, Cancel
    // to -128, Fail to -25293 and NotAvailable to -25291.
    auth.queueAnswers({Authenticator::Answer::Succeed, Authenticator::Answer::Cancel, Authenticator::Answer::Fail,
                       Authenticator::Answer::NotAvailable});
    EXPECT_EQ(auth.authenticateKeyUse("p", false, false), 0);
    EXPECT_EQ(auth.authenticateKeyUse("p", false, false), -128);
    EXPECT_EQ(auth.authenticateKeyUse("p", false, false), -25293);
    EXPECT_EQ(auth.authenticateKeyUse("p", false, false), -25291);
    EXPECT_EQ(auth.authenticateKeyUse("p", false, false), 0) << "default answer once the queue is empty";
    // setDefaultAnswer changes what an empty queue yields; all six asks so far, including those
    // answered by default, are recorded.
    auth.setDefaultAnswer(Authenticator::Answer::Cancel);
    EXPECT_EQ(auth.authenticateKeyUse("p", false, false), -128);
    EXPECT_EQ(auth.requests().size(), 6u);

    // No usable biometry for a biometry-only key, no passcode for a passcode-only key: not
    // available, and the user is not asked.
    DeviceProfile::current().setBiometry(BiometryHardware::Face, false);
    // With Face hardware but nothing enrolled, a key restricted to biometry is not available.
    EXPECT_EQ(auth.authenticateKeyUse("p", true, false), -25291);
    DeviceProfile::current().setPasscodeSet(false);
    EXPECT_EQ(auth.authenticateKeyUse("p", false, true), -25291);
    // With no passcode, even an unrestricted key is not available. The count staying at six shows
    // that none of these three calls asked.
    EXPECT_EQ(auth.authenticateKeyUse("p", false, false), -25291);
    EXPECT_EQ(auth.requests().size(), 6u);
}

// The running program is asked on every approval: the record keeps the newest requests only.
TEST_F(LocalAuthTest, TheRecordOfRequestsKeepsTheNewest) {
    auto& auth = Authenticator::shared();
    // ask records each reason; 100 requests exceed kKeptRequests, so the oldest are dropped and
    // the front is request 100 - kKeptRequests + 1.
    for (int i = 1; i <= 100; ++i) auth.ask("request " + std::to_string(i));
    auto kept = auth.requests();
    ASSERT_EQ(kept.size(), Authenticator::kKeptRequests);
    EXPECT_EQ(kept.front(), "request " + std::to_string(100 - Authenticator::kKeptRequests + 1));
    EXPECT_EQ(kept.back(), "request 100");
}

TEST_F(LocalAuthTest, PromptReplacesScriptAndResetRestoresDefaults) {
    auto& auth = Authenticator::shared();
    std::string seen;
    // The prompt receives the reason and decides the answer in place of the scripted queue and
    // default.
    auth.setPrompt([&](const std::string& reason) {
        seen = reason;
        return Authenticator::Answer::Fail;
    });
    // A non-default point is set here so the restart below can be seen undoing it.
    auth.setAuthenticationPoint(Authenticator::AuthenticationPoint::Lookup);
    EXPECT_EQ(auth.ask("Sign the request"), Authenticator::Answer::Fail);
    EXPECT_EQ(seen, "Sign the request");

    // restart resets the Authenticator: the point returns to Signing, the record empties, the
    // prompt is removed and Succeed is answered again.
    env.restart();
    EXPECT_EQ(auth.authenticationPoint(), Authenticator::AuthenticationPoint::Signing);
    EXPECT_TRUE(auth.requests().empty());
    EXPECT_EQ(auth.ask("again"), Authenticator::Answer::Succeed);
    EXPECT_EQ(seen, "Sign the request") << "the prompt was dropped";
}
