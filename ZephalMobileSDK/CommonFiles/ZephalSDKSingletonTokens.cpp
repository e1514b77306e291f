// The session object's tokens, the secure record, the 401 drop and the certificate store.
#include <cstdio>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecItem.h"
#include "platform/support/KeychainEntry.h"
#include "platform/support/SystemLog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/CommonFiles/ZephalDefaults.h"

namespace zephal {

using platform::foundation::Value;
namespace sec = platform::security;

namespace {

// "%f" of a number of seconds.
std::string formatSeconds(double seconds) {
    // The "%f" form always has six decimals, so 700000000.5 seconds becomes "700000000.500000"; a
    // 64-byte buffer holds any realistic seconds-since-reference value, and isTokenExpired parses
    // this text back with doubleValue.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", seconds);
    return buffer;
}

// The text form of a token member; absent for a missing or null member.
std::optional<std::string> tokenText(const Value& v) {
    // A nil member maps to an absent token, so applyTokenReply clears a token that the reply
    // leaves out instead of keeping the old one.
    if (v.isNil()) return std::nullopt;
    return v.description();
}

// Splits at every occurrence of the separator; an empty text gives one empty part.
std::vector<std::string> splitEntry(const std::string& entry) {
    // With separator S, "aSbS" gives "a", "b" and ""; a trailing separator yields a trailing empty
    // part, so an entry of five fields always splits into five parts.
    std::vector<std::string> parts;
    const std::string separator = ZEPHAL_SECURE_RECORD_SEPARATOR;
    std::size_t start = 0;
    while (true) {
        auto at = entry.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(entry.substr(start));
            break;
        }
        parts.push_back(entry.substr(start, at - start));
        start = at + separator.size();
    }
    return parts;
}

// The query that save and lookup share: a key-class item whose key class is certificate, told
// apart only by the alias as application tag, so one alias holds at most the item added last.
Value certificateQuery(const std::string& alias) {
    Value query;
    query.set(sec::kSecClass, sec::kSecClassKey);
    query.set(sec::kSecAttrKeyClass, sec::kSecClassCertificate);
    query.set(sec::kSecAttrApplicationTag, alias);
    return query;
}

}  // namespace

// ---- Token handling -------------------------------------------------------------------------

void ZephalSDKSingleton::applyTokenReply(const Value& reply) {
    std::int64_t expiresIn = reply.get("expires_in").integerValue();
    // The lifetime is shortened by expiresIn / PERCENTAGE_OF_REDUCED_FROM_EXPIRE_TIME seconds so
    // that the stored expiry falls before the server's own; with a divisor of 4, expires_in 3600
    // gives 3600 - 900 = 2700 seconds.
    double reduced = static_cast<double>(expiresIn - expiresIn / PERCENTAGE_OF_REDUCED_FROM_EXPIRE_TIME);
    double now = platform::foundation::Clock::currentDate().sinceReferenceDate;
    // Only the member writes are under stateMutex_; the reply and the clock are read before the
    // lock is taken.
    std::lock_guard lock(stateMutex_);
    refresh_token_ = tokenText(reply.get("refresh_token"));
    access_Token_ = tokenText(reply.get("access_token"));
    token_Type_ = tokenText(reply.get("token_type"));
    reducedPercentageOfTime_ = reduced;
    // The expiry is stored as an absolute time, now plus the shortened lifetime, in seconds since
    // the clock's reference date, as text; buildEntryLocked copies it into field 4 of the secure
    // record.
    expireDateString_ = formatSeconds(now + reduced);
}

void ZephalSDKSingleton::handleLoginResponseObject(const Value& reply) { applyTokenReply(reply); }

void ZephalSDKSingleton::handleLoginResponseObjectFor_NoAuthType(const Value& enrolmentReply) {
    const auto& tokenInfo = enrolmentReply.get("token_info");
    // A reply without a dictionary "token_info" leaves every session token as it was.
    if (!tokenInfo.isDictionary()) return;
    applyTokenReply(tokenInfo);
}

bool ZephalSDKSingleton::isTokenExpired(const Value&) const {
    // The expiry comes from field 4 of the current user's secure record, not from the session
    // state, so a reply applied but not yet written to the record has no effect here; the argument
    // is not read.
    std::string expiry = recordField(4);
    // No user, no entry or an empty expiry counts as not expired.
    if (expiry.empty()) return false;
    double now = platform::foundation::Clock::currentDate().sinceReferenceDate;
    return now > Value(expiry).doubleValue();
}

void ZephalSDKSingleton::saveLoginTokensInUserDefualts() {
    // Only the remember-me flag is written; the tokens reach storage through the secure record
    // writers.
    ZephalDefaults::saveDataToDefaults(Value("true"), ZEPHAL_REMEMBERME);
}

void ZephalSDKSingleton::flushAllResourcesOnLogout() {
    ZephalDefaults::saveDataToDefaults(Value(""), ZEPHAL_TOKEN_EXPIRE_DATE);
    ZephalDefaults::saveDataToDefaults(Value("false"), ZEPHAL_REMEMBERME);
    ZephalDefaults::saveDataToDefaults(Value(""), ZEPHAL_ACCESSTOKEN_DEFAULTS_KEY);
    ZephalDefaults::saveDataToDefaults(Value(""), ZEPHAL_EXPIRES_IN_DEFAULTS_KEY);
    ZephalDefaults::saveDataToDefaults(Value(""), ZEPHAL_TOKENTYPE_DEFAULTS_KEY);
    // Takes recordMutex_ on its own and blanks the current user's entry, so the device counts as
    // unregistered afterwards.
    removeRegisteredDeviceOfCurrentUserFromKeychain();
    platform::notify::UserNotificationCenter::currentNotificationCenter().removeAllDeliveredNotifications();
}

// ---- Secure record --------------------------------------------------------------------------

std::optional<std::string> ZephalSDKSingleton::currentUserIdLocked() const {
    Value id = ZephalDefaults::getDataFromDefaults(ZEPHAL_USERID);
    // A user id that is not a string, or is empty, stops every record read and write, which then
    // returns empty or false.
    if (!id.isString() || id.string().empty()) return std::nullopt;
    return id.string();
}

const Value* ZephalSDKSingleton::recordMapLocked() const {
    // The entry keeps its attributes in memory; the text is compared, the map parsed only when
    // the text is new.
    std::optional<std::string> text = keychain_->objectForKey(sec::kSecAttrService).stringValue();
    // Callers must hold recordMutex_, since this const method replaces the cached text and map;
    // the returned pointer points into recordMap_ and is invalid after the next reparse.
    if (text != recordText_) {
        recordText_ = std::move(text);
        recordMap_ = convertDictionaryFromString(recordText_);
        // Text that parses to something other than a dictionary is treated like no record, so
        // callers receive nullptr.
        if (recordMap_ && !recordMap_->isDictionary()) recordMap_.reset();
    }
    return recordMap_ ? &*recordMap_ : nullptr;
}

std::optional<Value> ZephalSDKSingleton::readRecordMapLocked() const {
    const Value* map = recordMapLocked();
    if (!map) return std::nullopt;
    // A copy is returned so that callers can change it without touching the cache; they write it
    // back through writeRecordMapLocked.
    return *map;
}

bool ZephalSDKSingleton::writeRecordMapLocked(const Value& map) {
    auto text = convertStringFromDict(map);
    // A map that cannot be turned into text is not written, and the cache stays as it was.
    if (!text) return false;
    auto status = keychain_->setObject(Value(*text), sec::kSecAttrService);
    if (status != sec::errSecSuccess) {
        platform::support::SystemLog::shared().write("Secure record not written, status " + std::to_string(status));
        return false;
    }
    // Kept as a read would find it.
    recordText_ = std::move(text);
    recordMap_ = convertDictionaryFromString(recordText_);
    return true;
}

// Fields are in the order that buildEntryLocked writes: 0 device id, 1 device settings, 2 access
// token, 3 refresh token, 4 expiry. A missing record, user or string entry, or an index past the
// parts, yields "".
std::string ZephalSDKSingleton::recordFieldLocked(std::size_t index) const {
    const Value* map = recordMapLocked();
    if (!map) return "";
    auto user = currentUserIdLocked();
    if (!user) return "";
    const Value& entry = map->get(*user);
    if (!entry.isString()) return "";
    auto parts = splitEntry(entry.string());
    return parts.size() > index ? parts[index] : "";
}

std::string ZephalSDKSingleton::recordField(std::size_t index) const {
    std::lock_guard lock(recordMutex_);
    return recordFieldLocked(index);
}

std::string ZephalSDKSingleton::buildEntryLocked(const std::string& deviceId, const std::string& settings) const {
    std::string access, refresh, expiry;
    {
        // stateMutex_ is taken while the caller holds recordMutex_, so here the state lock nests
        // inside the record lock.
        std::lock_guard lock(stateMutex_);
        // The token fields are filled only when both access and refresh tokens are non-empty;
        // otherwise all three are empty, and the entry still has five parts.
        if (access_Token_ && !access_Token_->empty() && refresh_token_ && !refresh_token_->empty()) {
            access = *access_Token_;
            refresh = *refresh_token_;
            expiry = expireDateString_.value_or("");
        }
    }
    const std::string sep = ZEPHAL_SECURE_RECORD_SEPARATOR;
    return deviceId + sep + settings + sep + access + sep + refresh + sep + expiry;
}

std::string ZephalSDKSingleton::getSecureNumberFromKeyUserEmailAndServerURL() const { return recordField(0); }
std::string ZephalSDKSingleton::getDeviceSettingsWithKeyUserEmailAndServerURL() const { return recordField(1); }
std::string ZephalSDKSingleton::getRefreshTokenWithKeyUserEmailAndServerURL() const { return recordField(3); }
std::string ZephalSDKSingleton::getExpiryOfTokenWithKeyUserEmailAndServerURL() const { return recordField(4); }
bool ZephalSDKSingleton::isCurrentUserDeviceRegister() const { return !recordField(0).empty(); }

std::string ZephalSDKSingleton::getAccessTokenWithKeyUserEmailAndServerURL(const Value& userId) {
    std::lock_guard lock(recordMutex_);
    // The given id becomes the stored current user before the read, and both happen under
    // recordMutex_, so other record calls cannot run between the switch and the lookup.
    ZephalDefaults::saveDataToDefaults(userId, ZEPHAL_USERID);
    return recordFieldLocked(2);
}

bool ZephalSDKSingleton::saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL(
    const std::string& secureNumber, const std::string& deviceSettings) {
    std::lock_guard lock(recordMutex_);
    auto user = currentUserIdLocked();
    if (!user) return false;
    // A missing or unparsable record starts as an empty dictionary, so the first save creates it;
    // entries of other users are kept.
    Value map = readRecordMapLocked().value_or(Value(platform::foundation::Dictionary{}));
    map.set(*user, Value(buildEntryLocked(secureNumber, deviceSettings)));
    return writeRecordMapLocked(map);
}

void ZephalSDKSingleton::updateSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL() {
    std::lock_guard lock(recordMutex_);
    auto user = currentUserIdLocked();
    if (!user) return;
    auto map = readRecordMapLocked();
    // Only an existing entry is refreshed; its device id and settings are kept, and its token
    // fields are rebuilt from the session state.
    if (!map || !map->contains(*user)) return;
    std::string deviceId = recordFieldLocked(0);
    std::string settings = recordFieldLocked(1);
    map->set(*user, Value(buildEntryLocked(deviceId, settings)));
    writeRecordMapLocked(*map);
}

void ZephalSDKSingleton::removeRegisteredDeviceOfCurrentUserFromKeychain() {
    std::lock_guard lock(recordMutex_);
    auto user = currentUserIdLocked();
    if (!user) return;
    auto map = readRecordMapLocked();
    if (!map) return;
    // The entry is set to "" rather than removed; "" splits into one empty part, so every field
    // reads "" and isCurrentUserDeviceRegister is false.
    map->set(*user, Value(""));
    writeRecordMapLocked(*map);
}

// ---- The 401 drop ---------------------------------------------------------------------------

void ZephalSDKSingleton::sendToRefereshLogic() {
    auto screen = currentPresentController();
    if (!screen) return;
    if (!isCurrentPresentControllerShowing()) {
        // Forgetting the controller means a later 401 with no SDK screen returns at the first
        // check.
        setCurrentPresentController(nullptr);  // the user has left the SDK's screens
        return;
    }
    setIsRefereshTokenExpire(true);
    removeRegisteredDeviceOfCurrentUserFromKeychain();
    // In this branch the controller stays set, because the queued pop reads it on the main queue
    // and would do nothing if it were cleared.
    if (isZephalSDKIntegrateInBrightfold()) {
        popToPreviousViewController();
        return;
    }
    if (auto navigation = screen->navigationController()) navigation->popToRootViewControllerAnimated(false);
    setCurrentPresentController(nullptr);
}

void ZephalSDKSingleton::popToPreviousViewController() {
    // The queued block holds only a weak pointer, so it does not keep the singleton alive; it does
    // nothing if the singleton is gone by then.
    std::weak_ptr<ZephalSDKSingleton> weak = std::static_pointer_cast<ZephalSDKSingleton>(shared_from_this());
    platform::foundation::DispatchQueue::main().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto screen = self->currentPresentController();
        if (!screen) return;
        auto navigation = screen->navigationController();
        auto target = self->getLastViewControllerOfApp(screen);
        // The pop happens only when both a navigation controller and a target screen exist.
        if (navigation && target) navigation->popToViewController(target, false);
    });
}

// ---- Certificate store ----------------------------------------------------------------------

bool ZephalSDKSingleton::saveCertificateFromRef(const Bytes& certificate, const std::string& alias) {
    Value query = certificateQuery(alias);
    // Deleting first keeps the add from failing on an item already stored under the alias; the
    // delete status is ignored.
    sec::SecItemDelete(query);  // whatever the alias held before
    Value add = query;
    add.set(sec::kSecValueData, Value(certificate));
    sec::OSStatus status = sec::SecItemAdd(add, nullptr);
    if (status != sec::errSecSuccess)
        platform::support::SystemLog::shared().write("Certificate not stored, status " + std::to_string(status));
    return status == sec::errSecSuccess;
}

std::optional<platform::foundation::Bytes> ZephalSDKSingleton::lookupCertificateRef(const std::string& alias) const {
    Value query = certificateQuery(alias);
    query.set(sec::kSecReturnData, Value(true));
    Value result;
    sec::OSStatus status = sec::SecItemCopyMatching(query, &result);
    // Not-found returns nothing silently; any other failure is also logged.
    if (status == sec::errSecSuccess) return result.dataValue();
    if (status != sec::errSecItemNotFound)
        platform::support::SystemLog::shared().write("Unexpected OSStatus: Status: " + std::to_string(status));
    return std::nullopt;
}

void ZephalSDKSingleton::addCertToKeychain(const Bytes& der) {
    auto certificate = sec::SecCertificateCreateWithData(der);
    // Data that does not form a certificate is dropped without a log entry.
    if (!certificate) return;
    Value add;
    add.set(sec::kSecClass, sec::kSecClassCertificate);
    add.set(sec::kSecValueRef, Value(certificate));
    sec::SecItemAdd(add, nullptr);  // a duplicate counts as stored
}

}  // namespace zephal
