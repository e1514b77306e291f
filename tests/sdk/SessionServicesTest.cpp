/*
 * Exercises the SDK session object and its static helpers: the singleton given to racing first
 * callers, numeric version comparison and the server-version gate, Base64 and JSON text, hex
 * colours, UTC dates, random hex numbers, case-insensitive matching, localized and bundled texts,
 * app-state flags, the crash-reporter user, local authentication and the client identity from
 * settings. TEST_F cases get a session, texts and simulated restarts through session(), text() and
 * restartProcess(). Plain TEST cases call static members only.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/support/CrashReporter.h"
#include "platform/ui/Locale.h"
#include "SdkTestSupport.h"
#include "ZephalMobileSDK/Resources/ZephalMobileBundle.h"

namespace zephal::testing {
namespace {

using platform::foundation::Value;

using SessionServices = SdkTest;

// ASSERT_EQ on the shared_ptrs demands one and the same object from both racing threads, not two
// equal ones, and it stops the test before the dictionary is read if they differ.
TEST_F(SessionServices, ConcurrentFirstCallsShareOneSessionWithTheTwentyLanguagePairs) {
    std::shared_ptr<ZephalSDKSingleton> a, b;
    std::thread t1([&] { a = ZephalSDKSingleton::sharedInstance(); });
    std::thread t2([&] { b = ZephalSDKSingleton::sharedInstance(); });
    t1.join();
    t2.join();
    ASSERT_EQ(a, b);

    // Comparing whole maps fails on any missing, extra or changed pair, so the table must hold
    // exactly these twenty entries.
    const std::map<std::string, std::string> expected = {
        {"en", "en-US"}, {"nl", "nl-NL"}, {"es", "es-ES"}, {"fr", "fr-FR"}, {"de", "de-DE"},
        {"ar", "ar-AE"}, {"zh-Hans", "zh-CN"}, {"el", "el-GR"}, {"hi", "hi-IN"}, {"id", "id-ID"},
        {"ja", "ja-JP"}, {"lv", "lv-LV"}, {"nb", "nb-NO"}, {"pt", "pt-Pt"}, {"ro", "ro-RO"},
        {"ru", "ru-RU"}, {"sr", "sr-CR"}, {"th", "th-TH"}, {"tr", "tr-TR"}, {"vi", "vi-VN"},
    };
    EXPECT_EQ(a->languageDictValues(), expected);
}

// Parts between dots compare as numbers, so "6.10" beats "6.9" though text order would not.
// Missing parts count as zero, so "6.5" equals "6.5.0" and "" equals "0". The non-numeric part in
// "1.a" is expected to compare like 0.
TEST(VersionComparison, ComparesComponentsAsNumbers) {
    struct Case { const char* receiver; const char* other; int expected; };
    const Case cases[] = {
        {"6.3", "6.3.1", -1}, {"7", "6.9.9", 1}, {"1.a", "1.0", 0}, {"6.10", "6.9", 1},
        {"6.5", "6.5.0", 0},  {"6.5", "6.4.9", 1}, {"6.5", "10.0", -1}, {"", "0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareVersion(c.receiver, c.other), c.expected) << c.receiver << " vs " << c.other;
}

// Each row overwrites zephal_server_version and asks whether a feature needing 6.5 is on. Version
// texts pass from 6.5 up, compared numerically, and "6.4.9" fails. An absent value and the number
// 6.4, which is not text, both report support, so in this table only a stored version text below
// 6.5 turns the feature off.
TEST_F(SessionServices, ServerVersionGateForMinimumSixFive) {
    struct Case { Value stored; bool expected; };
    const Case cases[] = {
        {Value("6.5"), true}, {Value("6.5.0"), true}, {Value("6.4.9"), false}, {Value("6.10"), true},
        {Value(), true},      {Value(6.4), true},     {Value("10.0"), true},
    };
    for (const auto& c : cases) {
        ZephalBaseViewController::saveDataToDefaults(c.stored, "zephal_server_version");
        EXPECT_EQ(session()->isServerVersionSupportThisFeatureForKLNX("6.5"), c.expected) << c.stored.description();
    }
}

// decodeString skips blanks and line breaks inside the text. It gives nullopt for absent input and
// for a length that is no whole 4-character quantum, such as the lone "Y".
TEST(Base64Text, EncodesUtf8AndDecodesLeniently) {
    EXPECT_EQ(ZephalSDKSingleton::encodeString("abc"), "YWJj");
    EXPECT_EQ(ZephalSDKSingleton::decodeString(std::string("YWJj")), "abc");
    EXPECT_EQ(ZephalSDKSingleton::decodeString(std::string("Y W\nJ j")), "abc");
    EXPECT_EQ(ZephalSDKSingleton::decodeString(std::nullopt), std::nullopt);
    EXPECT_EQ(ZephalSDKSingleton::decodeString(std::string("Y")), std::nullopt);  // not a Base64 quantum

    // A request with Vietnamese text survives the trip that precedes its signature.
    const std::string xml =
        "<AuthorisationData><MetaData><DisplayText>Ký hợp đồng số 12 – Hà Nội</DisplayText></MetaData>"
        "<DeviceID></DeviceID></AuthorisationData>";
    // The encoded request must stay one line, with no inserted breaks, and must decode to the same
    // bytes, multi-byte letters included.
    auto encoded = ZephalSDKSingleton::encodeString(xml);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(ZephalSDKSingleton::decodeString(encoded), xml);

    // Bytes that are not UTF-8 give no text rather than a corrupted one.
    EXPECT_EQ(ZephalSDKSingleton::decodeString(platform::foundation::Base64::encode(std::string("\xff\xfe<a/>"))), std::nullopt);
}

// No key or value here holds a space, so any space in the text would come from formatting. Absent
// values, absent or empty text and non-JSON all give nullopt, never an empty map.
TEST(JsonText, CompactTextAndParsing) {
    Value settings{{"device_key_type", Value("EC")}, {"device_key_size", Value(256)}, {"secure_element_required", Value(true)}};
    auto text = ZephalSDKSingleton::convertStringFromDict(settings);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->find(' '), std::string::npos);
    EXPECT_EQ(ZephalSDKSingleton::convertStringFromDictionary(settings), text);
    EXPECT_EQ(ZephalSDKSingleton::convertDictionaryFromString(*text), settings);
    EXPECT_EQ(ZephalSDKSingleton::convertStringFromDict(Value()), std::nullopt);
    EXPECT_EQ(ZephalSDKSingleton::convertDictionaryFromString(std::nullopt), std::nullopt);
    EXPECT_EQ(ZephalSDKSingleton::convertDictionaryFromString(std::string("not json")), std::nullopt);
    EXPECT_EQ(ZephalSDKSingleton::convertDictionaryFromString(std::string("")), std::nullopt);
}

// The first character is dropped whatever it is, and the rest is read as 0xRRGGBB. "DA303B" loses
// its D, leaving 0x0A303B: red 10, green 48, blue 59. "#FFF" is 0x000FFF: red 0, green 15, blue
// 255. Non-hex or empty text gives black, and every result is opaque.
TEST(ColourFromHex, SkipsTheFirstCharacterAndReadsTheHexNumber) {
    using platform::ui::Color;
    struct Case { std::optional<std::string> text; Color expected; };
    const Case cases[] = {
        {std::string("#DA303B"), Color::rgb255(218, 48, 59)},
        {std::string(""), Color::black()},
        {std::nullopt, Color::black()},
        {std::string("DA303B"), Color::rgb255(10, 48, 59)},
        {std::string("#FFF"), Color::rgb255(0, 15, 255)},
        {std::string("#zz"), Color::black()},
        {std::string("#55cf31"), Color::rgb255(0x55, 0xcf, 0x31)},
    };
    for (const auto& c : cases) {
        auto color = ZephalSDKSingleton::colorFromHexString(c.text);
        EXPECT_EQ(color, c.expected) << c.text.value_or("(absent)");
        EXPECT_EQ(color.alpha, 1.0);
    }
}

// Only "yyyy-MM-dd HH:mm:ss" in UTC on a 24-hour clock is read. The 13:22:33 row must be march4 +
// 48153 seconds, and the "T" separator is refused.
TEST(DateText, ReadsTwentyFourHourTimesInUtc) {
    using platform::foundation::Date;
    const double march4 = Date::fromUnixTime(1614816000).sinceReferenceDate;  // 2021-03-04 00:00:00 UTC
    struct Case { const char* text; std::optional<double> seconds; };
    const Case cases[] = {
        {"2021-03-04 11:22:33", march4 + 11 * 3600 + 22 * 60 + 33},
        {"2021-03-04 13:22:33", march4 + 13 * 3600 + 22 * 60 + 33},
        {"2021-03-04 00:05:00", march4 + 5 * 60},
        {"2021-03-04T11:22:33", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        auto date = ZephalSDKSingleton::convertStringToDate(c.text);
        // Presence must match first because the next lines dereference c.seconds.
        ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
        if (date) {
            EXPECT_DOUBLE_EQ(date->sinceReferenceDate, *c.seconds) << c.text;
        }
    }
}

// The set drops repeats, so 20 entries after 20 calls means every value differed. 32 hex digits
// carry 128 bits.
TEST_F(SessionServices, SecureNumberIsThirtyTwoLowerCaseHexDigitsAndFreshEachTime) {
    const std::regex hex("^[0-9a-f]{32}$");
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        auto number = ZephalSDKSingleton::getSecureGeneratedNumber();
        ASSERT_TRUE(number.has_value());
        EXPECT_TRUE(std::regex_match(*number, hex)) << *number;
        seen.insert(*number);
    }
    EXPECT_EQ(seen.size(), 20u);
}

// True only for two strings equal apart from case, Vietnamese capitals included. An absent or null
// side, two absent values, or a number against its own digits gives false.
TEST(TextMatch, CaseInsensitiveAndNoForMissingValues) {
    struct Case { Value a, b; bool expected; };
    const Case cases[] = {
        {Value("debug"), Value("Debug"), true}, {Value("Debug"), Value(), false},
        {Value(), Value(), false},              {Value::null(), Value("x"), false},
        {Value("Warn"), Value("Warm"), false},  {Value(1), Value("1"), false},
        {Value("HUỶ"), Value("huỷ"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZephalSDKSingleton::isBothStringMatch(c.a, c.b), c.expected) << c.a.description() << " / " << c.b.description();
}

// The preferred-language list picks the text table, and a key found in no table comes back as it
// is. getActivityKeyFromStatus reads the same tables, and getAbsolutePath puts the bundle
// directory in front of the name.
TEST_F(SessionServices, TextsFollowTheDeviceLanguageAndMissingKeysComeBackUnchanged) {
    platform::ui::Locale::setPreferredLanguages({"en-GB"});
    EXPECT_EQ(text("ZEPHAL_COMMON_OK"), "OK");
    EXPECT_EQ(text("ZEPHAL_NO_SUCH_KEY"), "ZEPHAL_NO_SUCH_KEY");
    platform::ui::Locale::setPreferredLanguages({"vi-VN"});
    EXPECT_EQ(text("ZEPHAL_COMMON_OK"), "Đồng ý");
    EXPECT_EQ(session()->getActivityKeyFromStatus("ZEPHAL_COMMON_LOADER_LABEL_LOAD"), "Đang Tải...");
    EXPECT_EQ(session()->getAbsolutePath("deviceregister_success_icon.png"),
              "ZephalMobileBundle.bundle/deviceregister_success_icon.png");
}

// Each English key starts with ZEPHAL_ and has non-empty texts in both languages. With every
// English key found in the Vietnamese map, equal sizes mean both maps hold the same keys.
TEST(ResourceBundle, EveryKeyHasEnglishAndVietnameseTexts) {
    const auto& en = ZephalMobileBundle::localizableStrings("en");
    const auto& vi = ZephalMobileBundle::localizableStrings("vi");
    ASSERT_FALSE(en.empty());
    for (const auto& [key, value] : en) {
        EXPECT_EQ(key.rfind("ZEPHAL_", 0), 0u) << key;
        EXPECT_FALSE(value.empty()) << key;
        auto other = vi.find(key);
        ASSERT_NE(other, vi.end()) << key;
        EXPECT_FALSE(other->second.empty()) << key;
    }
    EXPECT_EQ(en.size(), vi.size());
    // The key-size message carries the place of the size.
    EXPECT_NE(en.at("ZEPHAL_DEVICE_NOT_SUPPORT_KEYSIZE_MESSAGE").find('$'), std::string::npos);
    EXPECT_NE(vi.at("ZEPHAL_DEVICE_NOT_SUPPORT_KEYSIZE_MESSAGE").find('$'), std::string::npos);
}

// isAppRunFirstTime turns false only after restartProcess, so the mark outlives the process. The
// login and after-updating flags turn on once their setters have run.
TEST_F(SessionServices, AppStateFlagsAndCrashReporterUser) {
    EXPECT_TRUE(session()->isAppRunFirstTime());
    EXPECT_TRUE(session()->isAppRunFirstTime());  // fixed for the process
    EXPECT_FALSE(session()->isUserLogin());
    session()->saveLoginTokensInUserDefualts();
    EXPECT_TRUE(session()->isUserLogin());
    EXPECT_FALSE(session()->isAppAlreadyRunAfterUpdating());
    session()->setBoolValueAfterUpdating();
    EXPECT_TRUE(session()->isAppAlreadyRunAfterUpdating());

    // logUserForCrashReporting hands the reporter three things: the stored email, the value saved
    // under the empty key as the user identifier, and the fixed name "User".
    ZephalBaseViewController::saveDataToDefaults(Value("user@example.test"), "zephal_UseremailAddress");
    ZephalBaseViewController::saveDataToDefaults(Value("https://127.0.0.1:8443/klnx/service/plq"), "");
    session()->logUserForCrashReporting();
    auto& reporter = platform::support::CrashReporter::shared();
    EXPECT_EQ(reporter.userEmail(), "user@example.test");
    EXPECT_EQ(reporter.userName(), "User");
    EXPECT_EQ(reporter.userIdentifier(), "https://127.0.0.1:8443/klnx/service/plq");

    restartProcess();
    EXPECT_FALSE(session()->isAppRunFirstTime());
}

// A passcode alone keeps canAuthenticateByTouchIdAndPasscode true. canAuthenticateByTouchId needs
// enrolled biometric hardware, and face hardware counts too.
TEST_F(SessionServices, LocalAuthenticationFollowsTheDevice) {
    auto& device = platform::device::DeviceProfile::current();
    device.setBiometry(platform::device::BiometryHardware::Face, true);
    device.setPasscodeSet(true);
    EXPECT_TRUE(ZephalSDKSingleton::canAuthenticateByTouchIdAndPasscode());
    EXPECT_TRUE(ZephalSDKSingleton::canAuthenticateByTouchId());
    device.setBiometry(platform::device::BiometryHardware::None, false);
    EXPECT_TRUE(ZephalSDKSingleton::canAuthenticateByTouchIdAndPasscode());
    EXPECT_FALSE(ZephalSDKSingleton::canAuthenticateByTouchId());
    device.setPasscodeSet(false);
    EXPECT_FALSE(ZephalSDKSingleton::canAuthenticateByTouchIdAndPasscode());
}

}  // namespace
}  // namespace zephal::testing

namespace zephal::testing {
namespace {

// The client id falls back to a built-in value and the secret to nullopt. Settings are read on
// each call, since values set after the first reads are seen at once.
TEST_F(SessionServices, OwnClientIdentityComesFromTheSettings) {
    auto& settings = platform::foundation::Settings::shared();
    EXPECT_EQ(ZephalSDKSingleton::sdkClientId(), "Xkikyd-Lmiupw");
    EXPECT_EQ(ZephalSDKSingleton::sdkClientSecret(), std::nullopt);  // no built-in secret
    settings.set("sdk.client_id", Value("other-id"));
    settings.set("sdk.client_secret", Value("configured-secret"));
    EXPECT_EQ(ZephalSDKSingleton::sdkClientId(), "other-id");
    EXPECT_EQ(ZephalSDKSingleton::sdkClientSecret(), "configured-secret");
}

}  // namespace
}  // namespace zephal::testing
