// The app state, its settings and the keychain wrapper.
#include <thread>

#include <gtest/gtest.h>

#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "Orvella_IOS/Services/State/AppSettings.h"
#include "Orvella_IOS/Services/State/DebugPrint.h"
#include "Orvella_IOS/Services/State/GenericPasswordQueryable.h"
#include "app/AppTestSupport.h"
#include "platform/foundation/Settings.h"
#include "platform/security/SecItem.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/Bundle.h"

namespace orvella::testing {
namespace {

using platform::foundation::Settings;
using platform::foundation::Value;
namespace sec = platform::security;

// An empty subclass, so the app-state tests are grouped under their own name with the shared app
// environment.
class AppStateTest : public AppTest {};

// Checks the built-in defaults on a fresh launch, then shows that the next launch takes its values
// from settings and keeps no state from the previous run.
TEST_F(AppStateTest, AFreshLaunchStartsFromTheDefaultsAndKeepsNothing) {
    {
        const AppPreferences& p = AppPreferences::shared();
        EXPECT_EQ(p.clientId(), "xbldtfa_umeu_ubvcrs");
        EXPECT_EQ(p.urlNimbrel(), "https://127.0.0.1:8443/klnx/service/plq");
        EXPECT_FALSE(p.clientSecret());  // no secret is built in
        // The six absences are checked in one loop, so a failure here does not say which value was
        // present.
        for (bool absent : {!p.tokenId(), !p.userId(), !p.userProfile(), !p.userInfo(), !p.fcmToken(), !p.isResetFCM()})
            EXPECT_TRUE(absent);
    }
    // These writes are what the restart must not carry over.
    AppPreferences::shared().setTokenId("t");
    AppPreferences::shared().setIsResetFCM(true);

    // The next launch, configured: the settings give the defaults, nothing of the last run remains.
    env.restart();
    Settings::shared().set("account.remote_auth_host", Value("ra.example.test:9443"));
    Settings::shared().set("account.client_id", Value("configured-id"));
    Settings::shared().set("account.client_secret", Value("0123456789abcdef0123456789abcdef01234567"));
    const AppPreferences& p = AppPreferences::shared();
    EXPECT_EQ(p.urlNimbrel(), "https://ra.example.test:9443/klnx/service/plq");
    EXPECT_EQ(p.clientId(), "configured-id");
    EXPECT_EQ(p.clientSecret(), "0123456789abcdef0123456789abcdef01234567");
    EXPECT_FALSE(p.tokenId());
    EXPECT_FALSE(p.isResetFCM());
}

// account.host replaces only the host in the default base URL; account.base_url, once set, is used
// whole. Pins keep only the non-empty strings, in their order.
TEST_F(AppStateTest, SettingsAndTheirDefaults) {
    EXPECT_EQ(AppSettings::accountBaseURL(), "https://127.0.0.1:8444/CA_Service_Rest/DRX_API/CaApiForMobileMain/ca/");
    EXPECT_EQ(AppSettings::hotline(), "1900 0000");
    EXPECT_TRUE(AppSettings::publicKeyPins().empty());
    // The host is set first, so the next check shows base_url taking precedence over it.
    Settings::shared().set("account.host", Value("ca.example.test"));
    EXPECT_EQ(AppSettings::accountBaseURL(), "https://ca.example.test/CA_Service_Rest/DRX_API/CaApiForMobileMain/ca/");
    Settings::shared().set("account.base_url", Value("https://127.0.0.1:1/x/"));
    EXPECT_EQ(AppSettings::accountBaseURL(), "https://127.0.0.1:1/x/");
    Settings::shared().set("account.pins", Value(platform::foundation::Array{Value("a"), Value(7), Value(""), Value("b")}));
    EXPECT_EQ(AppSettings::publicKeyPins(), (std::vector<std::string>{"a", "b"}));
}

#ifndef NDEBUG
TEST_F(AppStateTest, WritesOffTheMainThreadAreCaughtInDebugBuilds) {
    // The threadsafe style runs the death test in a freshly started process, which suits a test
    // that spawns a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread([] { AppPreferences::shared().setTokenId("from a session queue"); }).join();
        },
        "AppPreferences is written on the main queue only");
}
#endif

// Debug lines reach the system log only when DebugPrint is enabled; in release builds the log
// stays empty.
TEST_F(AppStateTest, DebugLinesOnlyInDebugBuilds) {
    platform::support::SystemLog::shared().clear();
    DebugPrint::print("Unexpected result when app's main window is nill");
    EXPECT_EQ(platform::support::SystemLog::shared().contains("Unexpected result when app's main window is nill"),
              DebugPrint::enabled());
#ifdef NDEBUG
    EXPECT_TRUE(platform::support::SystemLog::shared().lines().empty());
#endif
}

// The wrapper's query covers generic passwords of the MVCKeychainServices service only; its
// removals leave other services' items alone, and a false return means no error, including when
// nothing matched.
TEST_F(AppStateTest, KeychainWrapperDeletesOnlyItsServicesItems) {
    const KeychainWrapper& wrapper = AppPreferences::shared().keychain();
    EXPECT_EQ(wrapper.keychainQuery().query(),
              (Value{{sec::kSecClass, Value(sec::kSecClassGenericPassword)}, {sec::kSecAttrService, Value("MVCKeychainServices")}}));
    EXPECT_EQ(GenericPasswordQueryable("s", "group").query().get(sec::kSecAttrAccessGroup), Value("group"));

    auto add = [](const std::string& service, const std::string& accountName) {
        Value item{{sec::kSecClass, Value(sec::kSecClassGenericPassword)}, {sec::kSecAttrService, Value(service)},
                   {sec::kSecAttrAccount, Value(accountName)}, {sec::kSecValueData, Value(bytes("secret"))}};
        ASSERT_EQ(sec::SecItemAdd(item, nullptr), sec::errSecSuccess);
    };
    auto count = [](const std::string& service) {
        Value query{{sec::kSecClass, Value(sec::kSecClassGenericPassword)}, {sec::kSecAttrService, Value(service)},
                    {sec::kSecMatchLimit, Value(sec::kSecMatchLimitAll)}, {sec::kSecReturnAttributes, Value(true)}};
        Value result;
        // SecItemCopyMatching reports errSecItemNotFound when nothing matches, which counts as 0
        // here.
        return sec::SecItemCopyMatching(query, &result) == sec::errSecSuccess ? result.size() : 0u;
    };
    add("MVCKeychainServices", "k1");
    add("MVCKeychainServices", "k2");
    add("OtherService", "k1");

    EXPECT_FALSE(wrapper.removeValue("missing"));  // nothing to delete is no error
    EXPECT_FALSE(wrapper.removeValue("k1"));
    EXPECT_EQ(count("MVCKeychainServices"), 1u);
    EXPECT_EQ(count("OtherService"), 1u);
    EXPECT_FALSE(wrapper.removeAllValues());
    EXPECT_EQ(count("MVCKeychainServices"), 0u);
    EXPECT_EQ(count("OtherService"), 1u);
    // Clearing an already empty service is not an error either.
    EXPECT_FALSE(wrapper.removeAllValues());
}

// Unknown statuses fall back to "Unhandled Error", known ones use the platform's message, and the
// conversion errors have fixed descriptions; unhandledError uses its argument as the description
// and has no failure reason.
TEST_F(AppStateTest, KeychainErrorsDescribeThemselves) {
    // A status the platform has no text for.
    EXPECT_EQ(KeychainWrapper::messageForStatus(-99999), "Unhandled Error");
    EXPECT_EQ(KeychainWrapper::messageForStatus(sec::errSecParam), sec::SecCopyErrorMessageString(sec::errSecParam));
    EXPECT_FALSE(KeychainWrapper::messageForStatus(sec::errSecParam).empty());
    EXPECT_EQ(KeychainWrapperError::string2DataConversionError().errorDescription(), "String to Data conversion error");
    EXPECT_EQ(KeychainWrapperError::data2StringConversionError().errorDescription(), "Data to String conversion error");
    EXPECT_EQ(KeychainWrapperError::unhandledError("boom").errorDescription(), "boom");
    EXPECT_FALSE(KeychainWrapperError::unhandledError("boom").failureReason());

    // The texts are localisation keys of the main bundle (its tables outlive a test: the entries
    // are put back as they were, mapping to themselves).
    auto localise = [](const std::string& unhandled, const std::string& conversion) {
        platform::ui::Bundle::main()->setStrings(
            "en", {{"Unhandled Error", unhandled}, {"String to Data conversion error", conversion}});
    };
    localise("Unexpected keychain error", "Text could not be stored");
    EXPECT_EQ(KeychainWrapper::messageForStatus(-99999), "Unexpected keychain error");
    EXPECT_EQ(KeychainWrapperError::string2DataConversionError().errorDescription(), "Text could not be stored");
    // Puts both entries back to map to themselves, since the bundle's tables persist beyond this
    // test.
    localise("Unhandled Error", "String to Data conversion error");
}

}  // namespace
}  // namespace orvella::testing
