/*
 * Tests how the session turns token replies into tokens and an expiry, and how it keeps a per-user
 * record in the keychain. The record is one JSON map stored under kSecAttrService and keyed by
 * user id; each value joins device id, device settings, access token, refresh token and expiry
 * text with "~~". storedMap and writeMap read and write that map directly, while fields reads the
 * five values back through the session's getters. Further tests cover what a restart keeps, the
 * write-through keychain store, keeping tokens out of user defaults and logs, and certificates
 * stored by alias.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/security/SecItem.h"
#include "platform/support/CrashReporter.h"
#include "platform/support/KeychainEntry.h"
#include "platform/support/KeychainTextStore.h"
#include "platform/support/SystemLog.h"
#include "SdkTestSupport.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"

namespace zephal::testing {
namespace {

using platform::foundation::Value;
namespace sec = platform::security;

// Prints seconds with "%f", six decimals, the form the expiry text takes: the expiry's seconds
// since the reference date.
std::string f(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", seconds);
    return buffer;
}

// expires_in is set apart so rows can give a number, a string or an absent value.
Value tokenReply(const char* access, const char* refresh, Value expiresIn) {
    Value reply{{"access_token", Value(access)}, {"refresh_token", Value(refresh)}, {"token_type", Value("bearer")}};
    reply.set("expires_in", expiresIn);
    return reply;
}

class TokensAndRecord : public SdkTest {
protected:
    // Seconds since the reference date on the simulated clock, the base the expiry text counts
    // from.
    double now() const { return platform::foundation::Clock::currentDate().sinceReferenceDate; }
    // The stored record as the keychain holds it.
    Value storedMap() { return ZephalSDKSingleton::convertDictionaryFromString(session()->keychain()->objectForKey(sec::kSecAttrService).stringValue()).value_or(Value()); }
    // convertStringFromDict's result is dereferenced, so the map must be a present Value.
    void writeMap(const Value& map) {
        session()->keychain()->setObject(Value(*ZephalSDKSingleton::convertStringFromDict(map)), sec::kSecAttrService);
    }
    struct Fields { std::string deviceId, settings, access, refresh, expiry; };
    // Missing fields read as empty text. The access token lookup passes the stored user id,
    // because that call also stores the id it is given as the current user.
    Fields fields() {
        auto s = session();
        return {s->getSecureNumberFromKeyUserEmailAndServerURL(), s->getDeviceSettingsWithKeyUserEmailAndServerURL(),
                s->getAccessTokenWithKeyUserEmailAndServerURL(ZephalBaseViewController::getDataFromDefaults("zephal_UserId")),
                s->getRefreshTokenWithKeyUserEmailAndServerURL(), s->getExpiryOfTokenWithKeyUserEmailAndServerURL()};
    }
};

// The tenth is rounded down before it is taken off. 3599 loses 359 and gives 3240, 45 loses 4 and
// gives 41, and 9 loses 0. An absent lifetime gives 0, a text lifetime is read as a number, and
// the expiry text is the current time plus the result.
TEST_F(TokensAndRecord, ExpiryIsTheLifetimeLessATenthRoundedDown) {
    struct Case { Value expiresIn; double seconds; };
    const Case cases[] = {
        {Value(3600), 3240}, {Value(3599), 3240}, {Value(45), 41}, {Value(9), 9},
        {Value(0), 0},       {Value(), 0},        {Value("3599"), 3240},
    };
    for (const auto& c : cases) {
        double t = now();
        session()->handleLoginResponseObject(tokenReply("A", "R", c.expiresIn));
        EXPECT_DOUBLE_EQ(session()->reducedPercentageOfTime(), c.seconds) << c.expiresIn.description();
        EXPECT_EQ(session()->expireDateString(), f(t + c.seconds)) << c.expiresIn.description();
        EXPECT_EQ(session()->access_Token(), "A");
        EXPECT_EQ(session()->refresh_token(), "R");
        EXPECT_EQ(session()->token_Type(), "bearer");
    }
}

// isTokenExpired reads the stored expiry of the current user's entry. The token is still valid at
// exactly 3240 seconds and expired 0.01 seconds later.
TEST_F(TokensAndRecord, StoredExpiryDecidesWhetherTheTokenExpired) {
    setCurrentUser("u1");
    EXPECT_FALSE(session()->isTokenExpired());  // no entry
    session()->handleLoginResponseObject(tokenReply("A", "R", Value(3600)));
    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("d1", "{}");
    env.advance(3240);
    EXPECT_FALSE(session()->isTokenExpired());
    env.advance(0.01);
    EXPECT_TRUE(session()->isTokenExpired());
    session()->removeRegisteredDeviceOfCurrentUserFromKeychain();
    EXPECT_FALSE(session()->isTokenExpired());  // blank entry
}

// A reply without token_info leaves the access token unset. With token_info, the nested reply is
// handled like a login reply, so 45 seconds again give 41.
TEST_F(TokensAndRecord, EnrolmentReplyCarriesItsTokensUnderTokenInfo) {
    session()->handleLoginResponseObjectFor_NoAuthType(Value{{"auth_type", Value("NO_AUTHENTICATION")}});
    EXPECT_EQ(session()->access_Token(), std::nullopt);
    session()->handleLoginResponseObjectFor_NoAuthType(Value{{"token_info", tokenReply("A2", "R2", Value(45))}});
    EXPECT_EQ(session()->access_Token(), "A2");
    EXPECT_DOUBLE_EQ(session()->reducedPercentageOfTime(), 41);
}

// Each row starts from the state named, applies one operation and reads all five fields.
TEST_F(TokensAndRecord, RecordFieldsForPresentBlankAndAbsentEntries) {
    // Save writes new device fields plus the session's tokens. Update rewrites only the tokens,
    // keeps the device fields and creates no entry. Blank stores an empty string. A reply without
    // a refresh token leaves all three token fields empty, expiry included, and a blank entry
    // reads as five empty fields.
    enum class Start { Absent, Registered, Blank };
    enum class Op { Read, Save, Update, Blank };
    struct Case {
        const char* name;
        Start start;
        Op op;
        bool sessionHasTokens;
        Fields expected;  // with "X" standing for the session's expiry text
    };
    const Case cases[] = {
        {"absent read", Start::Absent, Op::Read, true, {"", "", "", "", ""}},
        {"absent save", Start::Absent, Op::Save, true, {"d2", "{\"s\":2}", "A", "R", "X"}},
        {"absent save without tokens", Start::Absent, Op::Save, false, {"d2", "{\"s\":2}", "", "", ""}},
        {"absent update writes nothing", Start::Absent, Op::Update, true, {"", "", "", "", ""}},
        {"absent blank", Start::Absent, Op::Blank, true, {"", "", "", "", ""}},
        {"registered read", Start::Registered, Op::Read, true, {"d1", "{\"s\":1}", "A0", "R0", "E0"}},
        {"registered save replaces", Start::Registered, Op::Save, true, {"d2", "{\"s\":2}", "A", "R", "X"}},
        {"registered update keeps device", Start::Registered, Op::Update, true, {"d1", "{\"s\":1}", "A", "R", "X"}},
        {"registered update without tokens", Start::Registered, Op::Update, false, {"d1", "{\"s\":1}", "", "", ""}},
        {"registered blank", Start::Registered, Op::Blank, true, {"", "", "", "", ""}},
        {"blank read", Start::Blank, Op::Read, true, {"", "", "", "", ""}},
        {"blank update gives tokens only", Start::Blank, Op::Update, true, {"", "", "A", "R", "X"}},
        {"blank save", Start::Blank, Op::Save, true, {"d2", "{\"s\":2}", "A", "R", "X"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The keychain is reset and the map rewritten for each row, so no row sees another's
        // writes.
        session()->keychain()->resetKeychainItem();
        setCurrentUser("u1");
        // A second user's entry, with values unlike any written here, shows that each operation
        // touches only the current user.
        Value map{{"other", Value("o~~{}~~OA~~OR~~OE")}};
        if (c.start == Start::Registered) map.set("u1", Value("d1~~{\"s\":1}~~A0~~R0~~E0"));
        if (c.start == Start::Blank) map.set("u1", Value(""));
        writeMap(map);

        if (c.sessionHasTokens) session()->handleLoginResponseObject(tokenReply("A", "R", Value(3600)));
        else session()->handleLoginResponseObject(tokenReply("A", "", Value(3600)));  // no refresh token: no tokens stored
        // Taken before the operation and at the same simulated time, so it is the expiry text any
        // token write stores.
        std::string expiry = *session()->expireDateString();

        switch (c.op) {
            case Op::Read: break;
            case Op::Save: session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("d2", "{\"s\":2}"); break;
            case Op::Update: session()->updateSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL(); break;
            case Op::Blank: session()->removeRegisteredDeviceOfCurrentUserFromKeychain(); break;
        }
        Fields got = fields();
        Fields want = c.expected;
        if (want.expiry == "X") want.expiry = expiry;
        EXPECT_EQ(got.deviceId, want.deviceId);
        EXPECT_EQ(got.settings, want.settings);
        EXPECT_EQ(got.access, want.access);
        EXPECT_EQ(got.refresh, want.refresh);
        EXPECT_EQ(got.expiry, want.expiry);
        // The device counts as registered exactly when the device id field is non-empty.
        EXPECT_EQ(session()->isCurrentUserDeviceRegister(), !want.deviceId.empty());
        // The other user's entry is never touched.
        EXPECT_EQ(storedMap().get("other"), Value("o~~{}~~OA~~OR~~OE"));
        // An update never creates an entry; a blank of an absent user adds it blank.
        if (c.start == Start::Absent && c.op == Op::Update) {
            EXPECT_FALSE(storedMap().contains("u1"));
        }
        if (c.op == Op::Blank) {
            EXPECT_EQ(storedMap().get("u1"), Value(""));
        }
    }
}

// Settings text with quotes is stored as it is inside the entry. With no refresh token the last
// three fields are empty, so the entry ends with "S" followed by three "~~" separators and nothing
// between them.
TEST_F(TokensAndRecord, SavedEntryIsTheFiveFieldsJoinedByTildes) {
    setCurrentUser("u1");
    session()->handleLoginResponseObject(tokenReply("A", "R", Value(3600)));
    std::string expiry = *session()->expireDateString();
    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("d1", "{\"device_key_type\":\"EC\"}");
    EXPECT_EQ(storedMap().get("u1"), Value("d1~~{\"device_key_type\":\"EC\"}~~A~~R~~" + expiry));

    session()->handleLoginResponseObject(tokenReply("A", "", Value(3600)));
    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("d1", "S");
    EXPECT_EQ(storedMap().get("u1"), Value("d1~~S~~~~~~"));
}

// With no current user the writers change nothing: no map is created, and a read gives empty text.
TEST_F(TokensAndRecord, WritersDoNothingWithoutACurrentUser) {
    session()->handleLoginResponseObject(tokenReply("A", "R", Value(3600)));
    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("d1", "S");
    session()->removeRegisteredDeviceOfCurrentUserFromKeychain();
    EXPECT_TRUE(storedMap().isAbsent());
    EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), "");
}

// The lookup stores the given id as the current user before reading. An unknown user still becomes
// current and gets empty text, and an absent id removes the stored id. Rows run in order, so u1
// finds A1 after u2 was made current.
TEST_F(TokensAndRecord, AccessTokenLookupMakesTheUserCurrent) {
    setCurrentUser("u1");
    session()->handleLoginResponseObject(tokenReply("A1", "R1", Value(3600)));
    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("d1", "S");

    struct Case { Value userId; std::string token; Value storedId; };
    const Case cases[] = {
        {Value("u2"), "", Value("u2")},  // no entry: empty text, user switched anyway
        {Value("u1"), "A1", Value("u1")},
        {Value(), "", Value()},          // no id: the key is removed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session()->getAccessTokenWithKeyUserEmailAndServerURL(c.userId), c.token) << c.userId.description();
        EXPECT_EQ(ZephalBaseViewController::getDataFromDefaults("zephal_UserId"), c.storedId);
    }
}

// Tokens held only in the session are gone after a restart, while the keychain record and the
// certificate remain. The access token comes back through the user's record.
TEST_F(TokensAndRecord, RecordSurvivesARestartWhileSessionTokensDoNot) {
    setCurrentUser("u1");
    session()->handleLoginResponseObject(tokenReply("A1", "R1", Value(3600)));
    std::string expiry = *session()->expireDateString();
    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("d1", "S1");
    ASSERT_TRUE(session()->saveCertificateFromRef({1, 2, 3}, "d1"));

    restartProcess();
    EXPECT_EQ(session()->access_Token(), std::nullopt);
    EXPECT_EQ(session()->getSecureNumberFromKeyUserEmailAndServerURL(), "d1");
    EXPECT_EQ(session()->getDeviceSettingsWithKeyUserEmailAndServerURL(), "S1");
    EXPECT_EQ(session()->getRefreshTokenWithKeyUserEmailAndServerURL(), "R1");
    EXPECT_EQ(session()->getExpiryOfTokenWithKeyUserEmailAndServerURL(), expiry);
    EXPECT_EQ(session()->getAccessTokenWithKeyUserEmailAndServerURL(Value("u1")), "A1");
    EXPECT_EQ(session()->lookupCertificateRef("d1"), (platform::foundation::Bytes{1, 2, 3}));
}

// The SDK's keychain store keeps its texts in memory behind the keychain: every write reaches
// the keychain, reads come from memory, and a new process reads the keychain again.
TEST_F(TokensAndRecord, ClientTokenIsWrittenThroughAndReadFromMemory) {
    // A second store on the same service name reaches the keychain directly, bypassing the SDK
    // store's memory.
    platform::support::KeychainTextStore keychain(ZephalSDKKeychainStore::service());
    ASSERT_TRUE(ZephalSDKKeychainStore::setString(ZEPHAL_FIRSTACEESSTOKEN, std::string("client-1")));
    EXPECT_EQ(keychain.string(ZEPHAL_FIRSTACEESSTOKEN), "client-1");

    ASSERT_EQ(keychain.remove(ZEPHAL_FIRSTACEESSTOKEN), sec::errSecSuccess);  // behind the store's back
    EXPECT_EQ(ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN), "client-1");
    restartProcess();
    EXPECT_EQ(ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN), std::nullopt);

    ASSERT_EQ(keychain.setString(ZEPHAL_FIRSTACEESSTOKEN, std::string("client-2")), sec::errSecSuccess);
    EXPECT_EQ(ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN), std::nullopt);  // absence is remembered too
    restartProcess();
    EXPECT_EQ(ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN), "client-2");
    // remove clears both the keychain entry and the store's memory.
    ZephalSDKKeychainStore::remove(ZEPHAL_FIRSTACEESSTOKEN);
    EXPECT_EQ(keychain.string(ZEPHAL_FIRSTACEESSTOKEN), std::nullopt);
    EXPECT_EQ(ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN), std::nullopt);
}

// Tokens pass through login, save, update, storage in user defaults and logout. Afterwards no
// "SECRET" text may appear in the defaults dump, the system log or the crash-reporter log. The
// logout flush also removes delivered notifications.
TEST_F(TokensAndRecord, NoTokenReachesUserDefaultsOrLogs) {
    setCurrentUser("u1");
    session()->handleLoginResponseObject(tokenReply("SECRET-ACCESS", "SECRET-REFRESH", Value(3600)));
    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL("d1", "S");
    session()->updateSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL();
    session()->saveLoginTokensInUserDefualts();
    auto& notifications = platform::notify::UserNotificationCenter::currentNotificationCenter();
    notifications.addDeliveredNotification(std::make_shared<platform::notify::UserNotification>("n1", "Request", "Pending"));
    session()->flushAllResourcesOnLogout();
    EXPECT_TRUE(notifications.deliveredNotifications().empty());

    auto all = platform::foundation::UserDefaults::standard().dictionaryRepresentation();
    auto text = Value(all).description();
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    for (const auto& line : platform::support::SystemLog::shared().lines()) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    for (const auto& line : platform::support::CrashReporter::shared().logLines()) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;

    // The flush blanks the entry and writes the log-out keys.
    EXPECT_EQ(storedMap().get("u1"), Value(""));
    EXPECT_EQ(ZephalBaseViewController::getDataFromDefaults("zephal_rememberme"), Value("false"));
    EXPECT_EQ(ZephalBaseViewController::getDataFromDefaults("zephal_accesstoken"), Value(""));
}

// An unsaved alias gives nullopt, and a second save under the same alias replaces the first.
// CertificateBits returns the same bytes as the lookup.
TEST_F(TokensAndRecord, CertificateStoreReplacesByAliasAndFindsNothingUnsaved) {
    EXPECT_EQ(session()->lookupCertificateRef("never"), std::nullopt);
    EXPECT_TRUE(session()->saveCertificateFromRef({1, 1}, "d1"));
    EXPECT_TRUE(session()->saveCertificateFromRef({2, 2, 2}, "d1"));
    EXPECT_TRUE(session()->saveCertificateFromRef({3}, "d2"));
    EXPECT_EQ(session()->lookupCertificateRef("d1"), (platform::foundation::Bytes{2, 2, 2}));
    EXPECT_EQ(session()->CertificateBits("d2"), (platform::foundation::Bytes{3}));

    // Exactly one item remains under the replaced alias.
    Value query{{sec::kSecClass, Value(sec::kSecClassKey)}, {sec::kSecAttrKeyClass, Value(sec::kSecClassCertificate)},
                {sec::kSecAttrApplicationTag, Value("d1")}, {sec::kSecReturnData, Value(true)},
                {sec::kSecMatchLimit, Value(sec::kSecMatchLimitAll)}};
    // With kSecMatchLimitAll every match for tag d1 comes back, so a size of 1 shows the replacing
    // save left no duplicate.
    Value result;
    ASSERT_EQ(sec::SecItemCopyMatching(query, &result), sec::errSecSuccess);
    EXPECT_EQ(result.size(), 1u);
}

}  // namespace
}  // namespace zephal::testing
