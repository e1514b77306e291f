/*
 * Checks the shared Singleton. Its key size string starts at "256" and is reset by restarting the
 * test environment. Its key storage name is derived from the system version and machine. Its two
 * local-authentication entry points are also covered. The device profile and authenticator are
 * configured for each case through DeviceProfile::current() and StandIns. The authenticator
 * records each request and answers from a queue.
 */
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "Keystead/KeyPairAttributes.h"
#include "Keystead/Singleton.h"
#include "platform/device/DeviceProfile.h"
#include "platform/localauth/Authenticator.h"
#include "support/TestEnvironment.h"
#include "support/StandIns.h"

namespace {

using keystead::Singleton;
using platform::device::BiometryHardware;
using platform::device::DeviceProfile;
using platform::localauth::Authenticator;

class SingletonTest : public orvella::testing::FreshTest {};

TEST_F(SingletonTest, KeySizeStartsAt256) {
    auto shared = Singleton::sharedInstance();
    EXPECT_EQ(shared, Singleton::sharedInstance());
    // Default value. A separately constructed Singleton keeps its own key size, so setting it on
    // the shared instance does not affect other instances.
    EXPECT_EQ(shared->keySize(), "256");
    shared->setKeySize("2048");
    EXPECT_EQ(Singleton::sharedInstance()->keySize(), "2048");
    Singleton separate;
    EXPECT_EQ(separate.keySize(), "256");
}

TEST_F(SingletonTest, KeySizeIsFreshAfterAReset) {
    Singleton::sharedInstance()->setKeySize("384");
    // After env.restart the shared instance starts over with the default key size.
    env.restart();
    EXPECT_EQ(Singleton::sharedInstance()->keySize(), "256");
}

TEST_F(SingletonTest, KeyStorageFromVersionAndSecureEnclave) {
    struct Case {
        const char* version;
        const char* machine;
        const char* storage;
    };
    // In these cases, a version below 8 gives None and 8.x gives SoftwareLocalAuthentication
    // whatever the machine. From 9 on, the machine decides between Hardware and Software. The
    // major-only version "10" is accepted as well.
    const Case cases[] = {
        {"7.1.2", "iPhone6,1", "None"},
        {"8.4", "iPhone6,1", "SoftwareLocalAuthentication"},
        {"8.4", "iPhone5,3", "SoftwareLocalAuthentication"},
        {"9.0", "iPhone6,1", "Hardware"},
        {"9.0", "iPhone5,3", "Software"},
        {"12.4.1", "iPhone12,1", "Hardware"},
        {"12.4.1", "x86_64", "Software"},  // the simulator has no Secure Enclave
        {"10", "iPhone7,2", "Hardware"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.machine);
        DeviceProfile::current().setSystemVersion(c.version);
        DeviceProfile::current().setMachine(c.machine);
        EXPECT_EQ(Singleton::sharedInstance()->getKeyStorage(), c.storage);
    }
}

TEST_F(SingletonTest, LocalAuthenticationWithoutBiometricsAnswersFalseAtOnceWithoutPrompt) {
    // Touch hardware reported as unavailable. The callback must run synchronously with false, and
    // the authenticator must see no request.
    DeviceProfile::current().setBiometry(BiometryHardware::Touch, false);
    platform::testing::StandIns::restartAuthenticator();
    std::atomic<int> calls{0};
    std::thread::id thread;
    bool outcome = true;
    Singleton::sharedInstance()->isLocallyAuthenticate([&](bool ok) {
        ++calls;
        outcome = ok;
        thread = std::this_thread::get_id();
    });
    EXPECT_EQ(calls.load(), 1);  // before the call returned
    EXPECT_FALSE(outcome);
    EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_TRUE(Authenticator::shared().requests().empty());
}

TEST_F(SingletonTest, LocalAuthenticationReportsTheUsersAnswerOnAnotherThread) {
    struct Case {
        Authenticator::Answer answer;
        bool outcome;
        std::int32_t status;
    };
    const Case cases[] = {
        {Authenticator::Answer::Succeed, true, 0},
        {Authenticator::Answer::Cancel, false, -128},
        {Authenticator::Answer::Fail, false, -25293},
    };
    DeviceProfile::current().setBiometry(BiometryHardware::Face, true);
    for (const auto& c : cases) {
        platform::testing::StandIns::restartAuthenticator();
        // Two answers are queued because the plain call and the status call each make one request,
        // which the later size check of 2 confirms.
        Authenticator::shared().queueAnswers({c.answer, c.answer});
        std::promise<std::pair<bool, std::thread::id>> plain;
        Singleton::sharedInstance()->isLocallyAuthenticate(
            [&](bool ok) { plain.set_value({ok, std::this_thread::get_id()}); });
        auto future = plain.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const auto [ok, thread] = future.get();
        EXPECT_EQ(ok, c.outcome);
        // The answer arrives on another thread, so the test waits on a promise with a timeout
        // rather than reading a variable.
        EXPECT_NE(thread, std::this_thread::get_id());

        std::promise<std::int32_t> withStatus;
        Singleton::sharedInstance()->locallyAuthenticateWithStatus([&](std::int32_t s) { withStatus.set_value(s); });
        auto statusFuture = withStatus.get_future();
        ASSERT_EQ(statusFuture.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(statusFuture.get(), c.status);
        const auto asked = Authenticator::shared().requests();
        ASSERT_EQ(asked.size(), 2u);
        // The first recorded request carries the prompt text "test".
        EXPECT_EQ(asked[0], "test");
    }
}

}  // namespace
