/*
 * Holds the service's whole in-memory state: clients, users, tokens stored under their SHA-256
 * digest, one-time codes with attempt limits and cool-offs, devices, authorisation requests and
 * push tokens. Public methods take mutex_ and then call private helpers such as purgeExpired,
 * eraseToken, userGrant, countFailure, spendCodesIf, purgeRequests, answered and lookup, which
 * expect the lock to be held already. Expiry is compared with now() on every lookup, so an expired
 * entry counts as gone at once even though it is only swept out later. Client tokens are issued
 * and checked by clientTokens_ rather than kept in tokens_.
 */
#include "services/remote_auth/ServiceState.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Clock.h"
#include "services/common/Secrets.h"
#include "services/remote_auth/AuthorisationXml.h"
#include "services/remote_auth/Timestamp.h"
#include "services/remote_auth/SignatureVerifier.h"

namespace services::remote_auth {

using common::Secrets;
using platform::foundation::Clock;
using platform::foundation::SettingMember;
using platform::foundation::Value;

namespace {

// Seconds since the clock's reference date. Every expiry in this file is on this same scale, so
// moving the injectable clock moves them all together.
double now() { return Clock::currentDate().sinceReferenceDate; }

// How often, on the clock, expired tokens, codes and cooling-off times are swept out.
constexpr double kPurgeInterval = 60;

// Whose tokens a user's token counts among for its owner's bound.
std::string ownerKey(ServiceState::TokenKind kind, const ServiceState::Holder& holder) {
    // Every kind other than Refresh shares the "access" key, and the client id is not part of the
    // key. With max_tokens_per_user 5, a user therefore keeps up to 5 access tokens and 5 refresh
    // tokens across all clients.
    return (kind == ServiceState::TokenKind::Refresh ? "refresh\n" : "access\n") + holder.userId;
}

bool knownAuthType(const std::string& type) {
    static const char* const types[] = {"NO_AUTHENTICATION", "QR_CODE", "SMS_OTP", "EMAIL_OTP", "SMS_EMAIL_OTP"};
    return std::any_of(std::begin(types), std::end(types), [&](const char* t) { return type == t; });
}

// SMS_EMAIL_OTP needs both codes, so both helpers return true for it.
bool needsSms(const std::string& type) { return type == "SMS_OTP" || type == "SMS_EMAIL_OTP"; }
bool needsEmail(const std::string& type) { return type == "EMAIL_OTP" || type == "SMS_EMAIL_OTP"; }

// A pending request whose lifetime ran out counts as expired from then on.
void settle(AuthorisationRequest& r, double at) {
    // The record passed in is changed. request() passes a copy, while pendingRequest() and
    // lookup() pass the stored record. An expiry equal to `at` already counts as expired.
    if (r.state == AuthorisationRequest::State::Pending && r.expiry <= at) r.state = AuthorisationRequest::State::Expired;
}


}  // namespace

ServiceState::ServiceState(const Value& configuration) { configure(configuration); }

std::span<const SettingMember> ServiceState::members() {
    using Kind = platform::foundation::SettingKind;
    // Seconds on the injectable clock: under a second nothing can be done in time; a year is
    // longer than any of these is meant to last.
    constexpr double kSecond = 1, kYear = 365 * 86400.0;
    // Declared keys, kinds and bounds of the configuration. configure() reads the same keys, but
    // it checks only positivity and each target field's range by itself.
    static constexpr SettingMember kMembers[] = {
        {"sdk_client_id", Kind::Text},
        {"sdk_client_secret", Kind::Text},
        {"host_client_id", Kind::Text},
        {"host_client_secret", Kind::Text},
        {"clients", Kind::List},
        {"clients[]", Kind::Section},
        {"clients[].client_id", Kind::Text},
        {"clients[].client_secret", Kind::Text},
        {"admin_secret", Kind::Text},
        {.path = "version", .kind = Kind::Text, .takesNull = true},  // null: the about reply names none
        {"authentication_methods", Kind::Flag},
        {"access_token_lifetime", Kind::Number, kSecond, kYear},
        {"refresh_token_lifetime", Kind::Number, kSecond, kYear},
        {"client_token_lifetime", Kind::Number, kSecond, kYear},
        {"otp_lifetime", Kind::Number, kSecond, kYear},
        {"request_lifetime", Kind::Number, kSecond, kYear},
        {"cooling_off", Kind::Number, kSecond, kYear},
        {"request_retention", Kind::Number, kSecond, kYear},
        {"code_window_seconds", Kind::Number, kSecond, kYear},
        {"code_cool_off_seconds", Kind::Number, kSecond, kYear},
        {"attempt_limit", Kind::WholeNumber, 1, 1000},
        {"max_codes_per_window", Kind::WholeNumber, 1, 1000},
        {"max_wrong_codes_per_window", Kind::WholeNumber, 1, 1000},
        {"max_tokens_per_user", Kind::WholeNumber, 1, 1000},
        {"max_devices_per_user", Kind::WholeNumber, 1, 1000},
        // The SDK's device ids are 32 characters, its device names under 40.
        {"max_device_id_length", Kind::WholeNumber, 32, 1024},
        {"max_device_name_length", Kind::WholeNumber, 64, 1024},
        // The push client's tokens are 64 characters; a token travels in a request's head, which
        // the server takes up to 8 KiB.
        {"max_push_token_length", Kind::WholeNumber, 64, 4096},
        {"max_push_tokens_per_user", Kind::WholeNumber, 1, 10000},
        // Each waiting poll keeps its connection and a parked worker.
        {"max_push_polls", Kind::WholeNumber, 1, 4096},
        {"users", Kind::List},
        {"users[]", Kind::Section},
        {"users[].user_id", Kind::Text},
        {"users[].name", Kind::Text},
        {"users[].email", Kind::Text},
        {"users[].phone", Kind::Text},
        {"users[].auth_type", Kind::Text},
        // Handed to the device as given; the SDK reads them as a key type, a size and flags.
        {"users[].device_key_type", Kind::Text},
        {"users[].device_key_size", Kind::NumberText, 1, 16384},
        {"users[].secure_element_required", Kind::FlagText},
        {"users[].biometric_required", Kind::FlagText},
    };
    return kMembers;
}

void ServiceState::configure(const Value& c) {
    // The SDK client falls back to this fixed id when none is configured.
    std::string sdkId = c.get("sdk_client_id").stringValue().value_or("Xkikyd-Lmiupw");
    std::string sdkSecret = c.get("sdk_client_secret").stringValue().value_or("");
    // Without a secret the SDK client is not registered at all, whatever its id.
    if (!sdkSecret.empty()) clients_[sdkId] = sdkSecret;
    std::string hostId = c.get("host_client_id").stringValue().value_or("");
    std::string hostSecret = c.get("host_client_secret").stringValue().value_or("");
    // The host client is registered only when both its id and its secret are non-empty.
    if (!hostId.empty() && !hostSecret.empty()) clients_[hostId] = hostSecret;
    if (c.get("clients").isArray())
        for (const auto& e : c.get("clients").array()) {
            auto id = e.get("client_id").stringValue(), secret = e.get("client_secret").stringValue();
            // Entries that lack either field, or have an empty one, are skipped without recording
            // a problem. A repeated id keeps the last secret.
            if (id && secret && !id->empty() && !secret->empty()) clients_[*id] = *secret;
        }
    adminSecret_ = c.get("admin_secret").stringValue().value_or("");
    // An explicit null clears the version. A value that is neither null nor text leaves the
    // previous version in place.
    if (c.get("version").isNull()) version_.reset();
    else if (auto v = c.get("version").stringValue()) version_ = *v;
    // A non-boolean value is ignored silently.
    if (c.get("authentication_methods").isBool()) announce_ = c.get("authentication_methods").boolValue();

    // An absent key keeps the default already held in settings_. A value that is present but not
    // numeric, or is zero or negative, also keeps the default and adds a problem.
    auto seconds = [&](const char* key, double& target) {
        const Value& v = c.get(key);
        if (v.isAbsent()) return;
        if (v.isNumber() && v.doubleValue() > 0) target = v.doubleValue();
        else problems_.push_back(std::string("\"") + key + "\" is not a positive number of seconds");
    };
    seconds("access_token_lifetime", settings_.accessLifetime);
    seconds("refresh_token_lifetime", settings_.refreshLifetime);
    seconds("client_token_lifetime", settings_.clientLifetime);
    seconds("otp_lifetime", settings_.otpLifetime);
    seconds("request_lifetime", settings_.requestLifetime);
    seconds("cooling_off", settings_.coolingOff);
    seconds("request_retention", settings_.requestRetention);
    seconds("code_window_seconds", settings_.codeLimits.windowSeconds);
    seconds("code_cool_off_seconds", settings_.codeLimits.coolOffSeconds);
    // A number its field holds as it is (a larger one cut to the field's size would be another).
    auto whole = [&](const char* key, auto& target) {
        using Field = std::remove_reference_t<decltype(target)>;
        const Value& v = c.get(key);
        if (v.isAbsent()) return;
        // The >= 1 test runs first, so the cast to unsigned never sees a negative value. The upper
        // bound is the target field's own maximum: a 16-bit field, for example, would refuse 70000
        // with "from 1 to 65535".
        if (v.isInt() && v.integerValue() >= 1 &&
            static_cast<std::uint64_t>(v.integerValue()) <= static_cast<std::uint64_t>(std::numeric_limits<Field>::max()))
            target = static_cast<Field>(v.integerValue());
        else problems_.push_back(std::string("\"") + key + "\" is not a whole number from 1 to " +
                                 std::to_string(std::numeric_limits<Field>::max()));
    };
    whole("attempt_limit", settings_.attemptLimit);
    whole("max_push_token_length", settings_.maxPushTokenLength);
    whole("max_push_tokens_per_user", settings_.maxPushTokensPerUser);
    whole("max_push_polls", settings_.maxPushPolls);
    whole("max_codes_per_window", settings_.codeLimits.maxCodesPerWindow);
    whole("max_wrong_codes_per_window", settings_.codeLimits.maxWrongCodesPerWindow);
    whole("max_tokens_per_user", settings_.maxTokensPerUser);
    whole("max_devices_per_user", settings_.maxDevicesPerUser);
    whole("max_device_id_length", settings_.maxDeviceIdLength);
    whole("max_device_name_length", settings_.maxDeviceNameLength);

    if (c.get("users").isArray())
        for (const auto& u : c.get("users").array()) {
            UserAccount a;
            a.userId = u.get("user_id").stringValue().value_or("");
            // A user without an id cannot be stored under users_, so the entry is dropped and
            // reported.
            if (a.userId.empty()) {
                problems_.push_back("a user without \"user_id\" is left out");
                continue;
            }
            a.name = u.get("name").stringValue().value_or("");
            a.email = u.get("email").stringValue().value_or("");
            a.phone = u.get("phone").stringValue().value_or("");
            // An absent auth_type keeps UserAccount's default authType.
            a.authType = u.get("auth_type").stringValue().value_or(a.authType);
            // An unknown type is reported, but the user is still stored below.
            if (!knownAuthType(a.authType))
                problems_.push_back("user " + a.userId + ": the authentication type \"" + a.authType +
                                    "\" is unknown, so no check can succeed (use NO_AUTHENTICATION, QR_CODE, "
                                    "SMS_OTP, EMAIL_OTP or SMS_EMAIL_OTP)");
            // Device key settings are copied as raw Values, and only when present, so absent ones
            // keep UserAccount's defaults.
            if (!u.get("device_key_type").isAbsent()) a.deviceKeyType = u.get("device_key_type");
            if (!u.get("device_key_size").isAbsent()) a.deviceKeySize = u.get("device_key_size");
            if (!u.get("secure_element_required").isAbsent()) a.secureElementRequired = u.get("secure_element_required");
            if (!u.get("biometric_required").isAbsent()) a.biometricRequired = u.get("biometric_required");
            // A repeated user_id replaces the earlier account.
            users_[a.userId] = a;
        }
}

std::vector<std::string> ServiceState::problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
}

// --- clients, administration, about ------------------------------------------------------------

void ServiceState::addClient(const std::string& clientId, const std::string& clientSecret) {
    std::lock_guard lock(mutex_);
    // An empty id or secret is ignored, and an existing id is given the new secret.
    if (!clientId.empty() && !clientSecret.empty()) clients_[clientId] = clientSecret;
}

bool ServiceState::clientValid(const std::string& clientId, const std::string& clientSecret) const {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(clientId);
    // An unknown id fails before any comparison is made.
    return it != clients_.end() && Secrets::equal(it->second, clientSecret);
}

bool ServiceState::clientKnown(const std::string& clientId) const {
    std::lock_guard lock(mutex_);
    return clients_.count(clientId) > 0;
}

bool ServiceState::adminAllowed(const std::string& givenSecret) const {
    std::lock_guard lock(mutex_);
    return Secrets::equal(adminSecret_, givenSecret);
}

void ServiceState::setVersion(std::optional<std::string> version) {
    std::lock_guard lock(mutex_);
    version_ = std::move(version);
    // Counts every call, including one that sets the same value again.
    versionChanges_.fetch_add(1, std::memory_order_acq_rel);
}

std::optional<std::string> ServiceState::version() const {
    std::lock_guard lock(mutex_);
    return version_;
}

void ServiceState::setAnnounceAuthenticationMethods(bool announce) {
    std::lock_guard lock(mutex_);
    announce_ = announce;
}

bool ServiceState::announceAuthenticationMethods() const {
    std::lock_guard lock(mutex_);
    return announce_;
}

// --- users -------------------------------------------------------------------------------------

void ServiceState::addUser(const UserAccount& user) {
    std::lock_guard lock(mutex_);
    // An account with an existing id replaces the stored one whole.
    users_[user.userId] = user;
}

std::optional<UserAccount> ServiceState::user(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    auto it = users_.find(userId);
    if (it == users_.end()) return std::nullopt;
    // Returns a copy, so the caller sees no later changes.
    return it->second;
}

// --- tokens ------------------------------------------------------------------------------------

void ServiceState::purgeExpired() {
    // Caller holds mutex_.
    double t = now();
    // Sweeps at most once per kPurgeInterval seconds of clock time. Between sweeps, expired
    // entries stay in the maps, and each lookup checks expiry against now() itself.
    if (t < nextPurge_) return;
    nextPurge_ = t + kPurgeInterval;
    for (auto it = tokens_.begin(); it != tokens_.end();) {
        // The next iterator is taken first because eraseToken invalidates `it`.
        auto next = std::next(it);
        if (it->second.expiry <= t) eraseToken(it);
        it = next;
    }
    std::erase_if(codes_, [&](const auto& entry) { return entry.second.expiry <= t; });
    std::erase_if(coolingOffUntil_, [&](const auto& entry) { return entry.second <= t; });
    // Code-limit entries are removed once idle() reports them idle under the configured limits.
    std::erase_if(codeLimits_, [&](const auto& entry) { return entry.second.idle(t, settings_.codeLimits); });
}

void ServiceState::eraseToken(TokenMap::iterator token) {
    // Keeps tokenOwners_ in step with tokens_. An owner left with no sequences is erased, so the
    // index holds no empty entries.
    auto owner = tokenOwners_.find(ownerKey(token->second.holder.kind, token->second.holder));
    if (owner != tokenOwners_.end()) {
        owner->second.erase(token->second.sequence);
        if (owner->second.empty()) tokenOwners_.erase(owner);
    }
    tokens_.erase(token);
}

std::string ServiceState::addToken(TokenKind kind, const std::string& clientId, const std::string& userId,
                                   double lifetime) {
    purgeExpired();
    // Only the digest is stored. The raw token goes back to the caller and cannot be recovered
    // from this state afterwards.
    std::string token = Secrets::randomToken();
    const std::string digest = Secrets::sha256Hex(token);
    Holder holder{kind, clientId, userId};
    // Sequences only increase, so the owner's entries, ordered by sequence, begin with the token
    // issued first.
    const std::uint64_t sequence = nextTokenSequence_++;
    auto& owned = tokenOwners_[ownerKey(kind, holder)];
    tokens_[digest] = TokenRecord{std::move(holder), now() + lifetime, sequence};
    owned.emplace(sequence, digest);
    // The owner's oldest tokens go beyond the bound.
    const std::size_t bound = std::max<std::size_t>(1, settings_.maxTokensPerUser);
    // For example, with a bound of 2, issuing a third access token for a user erases the first one
    // issued. The new token has the highest sequence, so it is never the one removed.
    while (owned.size() > bound) {
        auto oldest = tokens_.find(owned.begin()->second);
        // An owner entry whose token has already gone from tokens_ is simply dropped from the
        // owner's list.
        if (oldest == tokens_.end()) {
            owned.erase(owned.begin());
            continue;
        }
        eraseToken(oldest);  // the owner keeps at least the new token, so `owned` stays
    }
    return token;
}

// Caller holds mutex_. Each of the two addToken calls may sweep and applies the owner bound, with
// access and refresh tokens counted separately.
TokenGrant ServiceState::userGrant(const std::string& userId, const std::string& clientId) {
    TokenGrant g;
    g.accessToken = addToken(TokenKind::User, clientId, userId, settings_.accessLifetime);
    g.refreshToken = addToken(TokenKind::Refresh, clientId, userId, settings_.refreshLifetime);
    // The lifetime is cut to whole seconds: 3600.9 reports 3600.
    g.expiresIn = static_cast<std::int64_t>(settings_.accessLifetime);
    return g;
}

std::optional<ServiceState::Holder> ServiceState::bearer(const std::string& token, TokenKind kind) const {
    // An empty token is refused before any lookup.
    if (token.empty()) return std::nullopt;
    if (kind == TokenKind::Client) {
        // Client tokens are checked by clientTokens_ alone, without mutex_, because none of them
        // are kept in tokens_.
        auto clientId = clientTokens_.check(token, now());
        if (!clientId) return std::nullopt;
        return Holder{TokenKind::Client, std::move(*clientId), ""};
    }
    const std::string& digest = Secrets::presentedTokenDigest(token);
    // The time is read before locking, and a token whose expiry equals it is refused.
    const double at = now();
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(digest);
    // The kind must match, so a refresh token presented where an access token is expected is
    // refused.
    if (it == tokens_.end() || it->second.holder.kind != kind || it->second.expiry <= at) return std::nullopt;
    return it->second.holder;
}

TokenGrant ServiceState::issueClientToken(const std::string& clientId) {
    {
        // Nothing of the grant is stored; like every issue, it sweeps out the expired ones.
        std::lock_guard lock(mutex_);
        // The lock covers only the sweep; the issue below runs outside it.
        purgeExpired();
    }
    TokenGrant g;
    g.accessToken = clientTokens_.issue(clientId, now() + settings_.clientLifetime);
    g.expiresIn = static_cast<std::int64_t>(settings_.clientLifetime);
    return g;
}

TokenGrant ServiceState::issueUserTokens(const std::string& userId, const std::string& clientId) {
    std::lock_guard lock(mutex_);
    return userGrant(userId, clientId);
}

std::optional<TokenGrant> ServiceState::refresh(const std::string& refreshToken, const std::string& clientId) {
    if (refreshToken.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    // Looked up by digest, since raw tokens are never stored.
    auto it = tokens_.find(Secrets::sha256Hex(refreshToken));
    if (it == tokens_.end() || it->second.holder.kind != TokenKind::Refresh || it->second.expiry <= now())
        return std::nullopt;
    // Bound to the client it was issued to; another client's attempt leaves it usable.
    if (!it->second.holder.clientId.empty() && it->second.holder.clientId != clientId) return std::nullopt;
    std::string userId = it->second.holder.userId;
    // The token is erased before the new pair is made, so a second use finds nothing. The new pair
    // is bound to the client that refreshed.
    eraseToken(it);  // refresh tokens are used once
    return userGrant(userId, clientId);
}

void ServiceState::revoke(const std::string& token, const std::string& userId) {
    if (token.empty()) return;
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(Secrets::sha256Hex(token));
    // A token of another user, or an unknown token, is left alone with nothing to signal it.
    if (it != tokens_.end() && it->second.holder.userId == userId) eraseToken(it);
}

void ServiceState::expireAccessTokens() {
    // Client tokens are not in tokens_, so for them clientTokens_.renewKey() is called instead,
    // before mutex_ is taken.
    clientTokens_.renewKey();
    std::lock_guard lock(mutex_);
    double t = now();
    // Expiry is pulled back to now and never pushed later. These tokens then fail the `expiry <=
    // at` test at once, yet stay in tokens_, and in tokenCount(), until a sweep.
    for (auto& [k, r] : tokens_)
        if (r.holder.kind != TokenKind::Refresh) r.expiry = std::min(r.expiry, t);
}

void ServiceState::expireRefreshTokens() {
    std::lock_guard lock(mutex_);
    double t = now();
    for (auto& [k, r] : tokens_)
        if (r.holder.kind == TokenKind::Refresh) r.expiry = std::min(r.expiry, t);
}

std::size_t ServiceState::tokenCount() const {
    std::lock_guard lock(mutex_);
    // Includes tokens that have expired but have not yet been swept.
    return tokens_.size();
}

// --- one-time codes ----------------------------------------------------------------------------

ServiceState::IssuedCodes* ServiceState::liveCodes(const std::string& userId) {
    auto it = codes_.find(userId);
    // Expired codes are treated as absent here even while their entry stays in codes_.
    if (it == codes_.end() || it->second.expiry <= now()) return nullptr;
    return &it->second;
}

// A wrong attempt against the user's outstanding codes. It counts against these codes (the last
// one allowed spends them and starts the cooling-off of the password grant) and against the
// user's limit of wrong codes across codes and enrolments (reaching it spends them too and
// starts the cool-off of the user's codes: true).
bool ServiceState::countFailure(const std::string& userId) {
    // Caller holds mutex_. Without live codes a wrong attempt counts nowhere.
    IssuedCodes* c = liveCodes(userId);
    if (!c) return false;
    // The user-wide wrong-code limit is checked first. When it trips, the codes are spent and true
    // is returned without raising failures or starting the password cool-off.
    if (limitsOf(userId).countWrong(now(), settings_.codeLimits)) {
        codes_.erase(userId);
        return true;
    }
    // For example, with attempt_limit 3 the first two wrong attempts raise failures to 1 and 2.
    // The third makes it 3, spends the codes and blocks passwordGrant for coolingOff seconds.
    if (++c->failures < settings_.attemptLimit) return false;
    codes_.erase(userId);
    coolingOffUntil_[userId] = now() + settings_.coolingOff;
    return false;
}

bool ServiceState::codesLocked(const std::string& userId, Check& check) {
    auto limits = codeLimits_.find(userId);
    const double t = now();
    // A user with no limits entry, or one that is not cooling off, is not locked, and `check` is
    // left untouched.
    if (limits == codeLimits_.end() || !limits->second.coolingOff(t)) return false;
    check.outcome = Check::Outcome::CodesLocked;
    check.coolOffLeft = limits->second.coolOffLeft(t);
    return true;
}

std::optional<ServiceState::Enrolment> ServiceState::enrol(const std::string& userId, bool announced) {
    std::lock_guard lock(mutex_);
    // Caller of the sweep holds mutex_ here, as purgeExpired requires.
    purgeExpired();
    auto u = users_.find(userId);
    if (u == users_.end()) return std::nullopt;
    Enrolment e;
    e.user = u->second;
    const std::string& type = e.user.authType;
    // Only an announced NO_AUTHENTICATION user gets tokens straight away. These tokens are bound
    // to no client, and neither codes nor the send limit apply.
    if (announced && type == "NO_AUTHENTICATION") {
        e.tokens = userGrant(userId, "");
        return e;
    }
    // One more sending past the limit starts the cool-off, which spends the codes sent before.
    const double t = now();
    common::CodeLimits& limits = limitsOf(userId);
    // A refused enrolment returns e with no codes and with coolOffLeft taken at the same clock
    // reading t.
    if (!limits.allowSend(t, settings_.codeLimits)) {
        codes_.erase(userId);
        e.coolOffLeft = limits.coolOffLeft(t);
        return e;
    }
    // Without announcement, both an SMS and an e-mail code are made whatever the type. With it,
    // only the codes the type needs are made, plus a QR code for QR_CODE alone.
    if (!announced || needsSms(type)) e.codes.sms = Secrets::randomDigits(6);
    if (!announced || needsEmail(type)) e.codes.email = Secrets::randomDigits(6);
    if (announced && type == "QR_CODE") e.codes.qrCode = "KLNX-QR-" + Secrets::randomToken(18);
    // Replaces any earlier codes, with a fresh lifetime and failures back at 0.
    codes_[userId] = IssuedCodes{e.codes, now() + settings_.otpLifetime, 0};
    return e;
}

ServiceState::Check ServiceState::spendCodesIf(const std::string& userId, const std::string& clientId,
                                               const std::function<bool(const OneTimeCodes&)>& matches) {
    Check check;
    // Caller holds mutex_. An unknown user, a locked user and a user with no live codes all get
    // the default Check; only codesLocked fills the check in.
    if (!users_.count(userId) || codesLocked(userId, check)) return check;
    IssuedCodes* c = liveCodes(userId);
    if (!c) return check;
    if (!matches(c->codes)) {
        // A mismatch may trip the user-wide limit. In that case the returned check reports
        // CodesLocked with the time left.
        if (countFailure(userId)) codesLocked(userId, check);
        return check;
    }
    // The codes are erased before the grant, so a matching set is used only once.
    codes_.erase(userId);
    check.outcome = Check::Outcome::Accepted;
    check.tokens = userGrant(userId, clientId);
    return check;
}

ServiceState::Check ServiceState::checkOneTimeCodes(const std::string& userId, const std::string& smsCode,
                                                    const std::string& emailCode) {
    std::lock_guard lock(mutex_);
    auto u = users_.find(userId);
    if (u == users_.end()) return Check{};
    const std::string type = u->second.authType;
    // Tokens granted here are bound to no client.
    return spendCodesIf(userId, "", [&](const OneTimeCodes& codes) {
        // The first term refuses users whose type needs neither code, so QR_CODE and
        // NO_AUTHENTICATION users never match here. For SMS_OTP, for example, only the SMS code is
        // compared and emailCode is ignored.
        return (needsSms(type) || needsEmail(type)) && (!needsSms(type) || Secrets::equal(codes.sms, smsCode)) &&
               (!needsEmail(type) || Secrets::equal(codes.email, emailCode));
    });
}

ServiceState::Check ServiceState::checkQrCode(const std::string& userId, const std::string& qrCode) {
    std::lock_guard lock(mutex_);
    return spendCodesIf(userId, "", [&](const OneTimeCodes& codes) { return Secrets::equal(codes.qrCode, qrCode); });
}

ServiceState::Check ServiceState::passwordGrant(const std::string& userId, const std::string& password,
                                                const std::string& clientId) {
    std::lock_guard lock(mutex_);
    // The user-wide code lock is checked before the password cool-off. Only this grant reads
    // coolingOffUntil_.
    if (Check locked; codesLocked(userId, locked)) return locked;
    auto cooling = coolingOffUntil_.find(userId);
    if (cooling != coolingOffUntil_.end() && cooling->second > now()) {
        Check check;
        check.outcome = Check::Outcome::CoolingOff;
        return check;
    }
    return spendCodesIf(userId, clientId, [&](const OneTimeCodes& codes) {
        // The password is the e-mail code, a colon, then the SMS code, split at the first colon.
        // "111111:222222" compares 111111 with codes.email and 222222 with codes.sms; a password
        // with no colon never matches.
        const std::size_t colon = password.find(':');
        return colon != std::string::npos && Secrets::equal(codes.email, password.substr(0, colon)) &&
               Secrets::equal(codes.sms, password.substr(colon + 1));
    });
}

std::optional<OneTimeCodes> ServiceState::oneTimeCodes(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    auto it = codes_.find(userId);
    // There is no expiry check here: codes past their lifetime are still returned until a sweep, a
    // spend or a new issue removes them.
    if (it == codes_.end()) return std::nullopt;
    return it->second.codes;
}

void ServiceState::setOneTimeCodes(const std::string& userId, const OneTimeCodes& codes) {
    std::lock_guard lock(mutex_);
    // Set codes start with a full lifetime and no failures, replacing any that were issued.
    codes_[userId] = IssuedCodes{codes, now() + settings_.otpLifetime, 0};
}

// --- devices -----------------------------------------------------------------------------------

ServiceState::Registration ServiceState::registerDevice(const RegisteredDevice& device) {
    std::lock_guard lock(mutex_);
    auto existing = devices_.find(device.deviceId);
    // A device id belongs to one user. Another user's registration of that id is refused and
    // nothing changes.
    if (existing != devices_.end() && existing->second.userId != device.userId) return Registration::OtherUsersDevice;
    auto& owned = userDevices_[device.userId];
    // Only a new device id counts against the bound, so re-registering one of the user's own ids
    // just replaces its record. At least one device is allowed even when the setting is 0.
    if (existing == devices_.end() && owned.size() >= std::max<std::size_t>(1, settings_.maxDevicesPerUser)) {
        if (owned.empty()) userDevices_.erase(device.userId);
        return Registration::TooManyDevices;
    }
    owned.insert(device.deviceId);
    devices_[device.deviceId] = device;
    return Registration::Registered;
}

bool ServiceState::deleteDevice(const std::string& userId, const std::string& deviceId) {
    std::lock_guard lock(mutex_);
    auto d = devices_.find(deviceId);
    // Only the owning user can delete a device. An unknown id or another user's id returns false.
    if (d == devices_.end() || d->second.userId != userId) return false;
    auto owned = userDevices_.find(userId);
    // Keeps the per-user index in step and drops a user's empty set.
    if (owned != userDevices_.end() && owned->second.erase(deviceId) > 0 && owned->second.empty()) userDevices_.erase(owned);
    devices_.erase(d);
    return true;
}

std::vector<RegisteredDevice> ServiceState::devices(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    std::vector<RegisteredDevice> out;
    auto owned = userDevices_.find(userId);
    if (owned == userDevices_.end()) return out;
    // Order follows the user's id set. at() relies on every id there having a record, which
    // registerDevice and deleteDevice maintain.
    for (const auto& id : owned->second) out.push_back(devices_.at(id));
    return out;
}

// --- authorisation requests --------------------------------------------------------------------

void ServiceState::purgeRequests(double at) {
    // retention_ is ordered by forget time, so the loop stops at the first entry that is not yet
    // due.
    while (!retention_.empty() && retention_.begin()->first <= at) {
        std::int64_t id = retention_.begin()->second;
        retention_.erase(retention_.begin());
        auto it = requests_.find(id);
        // An id whose request is already gone is simply dropped from the schedule.
        if (it == requests_.end()) continue;
        // Expired without ever being fetched: still among the user's waiting ones.
        auto w = waiting_.find(it->second.request.userId);
        // waiting_ holds pointers into requests_, so the waiting entry goes before the request
        // itself is erased.
        if (w != waiting_.end() && w->second.erase(id) > 0 && w->second.empty()) waiting_.erase(w);
        requests_.erase(it);
    }
}

// Caller holds mutex_.
void ServiceState::answered(std::int64_t transactionId, double at) {
    auto it = requests_.find(transactionId);
    if (it == requests_.end()) return;
    StoredRequest& stored = it->second;
    auto w = waiting_.find(stored.request.userId);
    // An answered request no longer waits for the user's device.
    if (w != waiting_.end() && w->second.erase(transactionId) > 0 && w->second.empty()) waiting_.erase(w);
    // The schedule key includes the forget time, so the old pair must be erased before the new one
    // is inserted. An answered request is then kept for requestRetention seconds after its answer
    // rather than after its expiry.
    retention_.erase({stored.forgetAt, transactionId});
    stored.forgetAt = at + settings_.requestRetention;
    retention_.insert({stored.forgetAt, transactionId});
}

std::int64_t ServiceState::createPendingRequest(const PendingRequestSpec& spec) {
    std::lock_guard lock(mutex_);
    const double t = now();
    // Caller of the sweep holds mutex_ here.
    purgeRequests(t);
    AuthorisationRequest r;
    r.transactionId = nextTransactionId_;
    r.userId = spec.userId;
    r.hashAlgorithm = spec.hashAlgorithm;
    r.expiry = t + settings_.requestLifetime;
    // Both refusals return 0 before nextTransactionId_ moves, so a refused spec uses up no id.
    if (spec.hashAlgorithm && !AuthorisationXml::isSigningAlgorithm(*spec.hashAlgorithm)) return 0;
    // Given XML is stored exactly as given. Otherwise the text is built from the id, the user, the
    // display text, a random token and the current time.
    r.xml = spec.xml ? *spec.xml
                     : AuthorisationXml::build(r.transactionId, spec.userId, spec.displayText, Secrets::randomToken(16),
                                               Timestamp::iso8601(Clock::currentDate()));
    // Built from a display text too: one that is blank (or cut short by a NUL) leaves the device
    // nothing to show.
    if (!AuthorisationXml::isSignable(r.xml)) return 0;
    ++nextTransactionId_;
    // Unanswered, it is kept until its lifetime and then the retention time have passed.
    const double forgetAt = r.expiry + settings_.requestRetention;
    const std::int64_t id = r.transactionId;
    const std::string userId = r.userId;
    StoredRequest& stored = requests_.emplace(id, StoredRequest{std::move(r), forgetAt}).first->second;
    // The only erase of requests_, in purgeRequests, removes the waiting entry first, so these
    // pointers always refer to a stored request.
    waiting_[userId].emplace(id, &stored);
    retention_.insert({forgetAt, id});
    return id;
}

std::optional<AuthorisationRequest> ServiceState::request(std::int64_t transactionId) {
    std::lock_guard lock(mutex_);
    const double t = now();
    purgeRequests(t);
    auto it = requests_.find(transactionId);
    if (it == requests_.end()) return std::nullopt;
    AuthorisationRequest r = it->second.request;
    // Only a copy is settled; the stored record keeps its state until pendingRequest, lookup or an
    // answer changes it.
    settle(r, t);
    return r;
}

std::optional<AuthorisationRequest> ServiceState::pendingRequest(const std::string& userId) {
    std::lock_guard lock(mutex_);
    const double t = now();
    purgeRequests(t);
    auto w = waiting_.find(userId);
    if (w == waiting_.end()) return std::nullopt;
    // Oldest first; those whose lifetime ran out leave the waiting ones on the way.
    auto& waiting = w->second;
    std::optional<AuthorisationRequest> found;
    // An answered request has already left waiting_ through answered(), so an entry that is not
    // Pending after settling has expired. Because the stored record is changed, request() and
    // lookup() see Expired too.
    while (!waiting.empty()) {
        AuthorisationRequest& r = waiting.begin()->second->request;
        settle(r, t);
        if (r.state == AuthorisationRequest::State::Pending) {
            found = r;
            break;
        }
        waiting.erase(waiting.begin());
    }
    // A user with nothing left waiting loses the entry.
    if (waiting.empty()) waiting_.erase(w);
    return found;
}

std::size_t ServiceState::requestCount() {
    std::lock_guard lock(mutex_);
    // The count includes answered and expired requests that are still within their retention.
    purgeRequests(now());
    return requests_.size();
}

ServiceState::Answer ServiceState::lookup(const std::string& userId, std::optional<std::int64_t> transactionId,
                                          AuthorisationRequest** found) {
    // Caller holds mutex_. `found` is set only when Accepted is returned.
    purgeRequests(now());
    auto it = transactionId ? requests_.find(*transactionId) : requests_.end();
    // A missing id, an absent transaction id and another user's id all give Unknown alike.
    if (it == requests_.end() || it->second.request.userId != userId) return Answer::Unknown;
    AuthorisationRequest& r = it->second.request;
    // Settled in place, so every later call sees Expired too.
    settle(r, now());
    switch (r.state) {
        case AuthorisationRequest::State::Pending: *found = &r; return Answer::Accepted;
        case AuthorisationRequest::State::Expired: return Answer::Expired;
        default: return Answer::AlreadyAnswered;
    }
}

ServiceState::Answer ServiceState::acceptSignedResult(const std::string& userId,
                                                      std::optional<std::int64_t> transactionId,
                                                      const std::string& signedXml) {
    std::lock_guard lock(mutex_);
    AuthorisationRequest* r = nullptr;
    if (Answer a = lookup(userId, transactionId, &r); a != Answer::Accepted) return a;
    // Checks run from cheap to costly: form, then presence of a signature, then the per-device
    // verification below.
    if (signedXml.empty() || !AuthorisationXml::isAcceptable(signedXml)) return Answer::NotAcceptableXml;
    if (signedXml.find("<Signature>") == std::string::npos) return Answer::NoSignature;
    // A request made without a hash algorithm is checked as SHA256.
    const std::string algorithm = r->hashAlgorithm.value_or("SHA256");

    // The text must be the request exactly as one of the user's devices signs it: its id filled
    // in (the same text for every device when the request has no DeviceID to fill), then one
    // Signature element where the device puts it.
    std::optional<Answer> refusal;
    auto owned = userDevices_.find(userId);
    if (owned != userDevices_.end())
        for (const std::string& id : owned->second) {
            const RegisteredDevice& d = devices_.at(id);
            const std::string expected = AuthorisationXml::filledBy(r->xml, d.deviceId);
            auto signature = AuthorisationXml::signatureOf(signedXml, expected);
            if (!signature) continue;
            if (signature->digestMethod != algorithm) return Answer::DigestMismatch;
            auto signatureBytes = platform::foundation::Base64::decode(signature->signatureValue);
            if (!signatureBytes) return Answer::SignatureNotBase64;  // (its line breaks are Base64's own)
            auto digest = SignatureVerifier::digest(algorithm, expected);
            if (!digest) return Answer::DigestUnsupported;
            if (SignatureVerifier::verify(d.publicKey, algorithm, *digest, *signatureBytes)) {
                // The signing device and text are recorded, and answered() removes the request
                // from waiting and restarts its retention.
                r->state = AuthorisationRequest::State::Authorised;
                r->signedXml = signedXml;
                r->deviceId = d.deviceId;
                answered(r->transactionId, now());
                return Answer::Accepted;
            }
            refusal = Answer::SignatureInvalid;
        }
    // Returns SignatureInvalid when some device's text matched but no signature verified, and
    // NoMatchingDevice when none matched or the user has no devices.
    return refusal.value_or(Answer::NoMatchingDevice);
}

ServiceState::Answer ServiceState::decline(const std::string& userId, std::optional<std::int64_t> transactionId) {
    std::lock_guard lock(mutex_);
    AuthorisationRequest* r = nullptr;
    if (Answer a = lookup(userId, transactionId, &r); a != Answer::Accepted) return a;
    // Declining leaves waiting and starts the retention time just as an accepted answer does.
    r->state = AuthorisationRequest::State::Declined;
    answered(r->transactionId, now());
    return Answer::Accepted;
}

// --- push tokens -------------------------------------------------------------------------------

std::vector<std::string> ServiceState::addPushToken(const std::string& userId, const std::string& token) {
    std::lock_guard lock(mutex_);
    // A token belongs to one user at a time. Adding it again, for the same user or another, first
    // removes it from its current list, so it lands at the newest end.
    auto owner = pushOwner_.find(token);
    if (owner != pushOwner_.end()) {
        auto& previous = push_[owner->second];
        previous.erase(std::remove(previous.begin(), previous.end(), token), previous.end());
        if (previous.empty()) push_.erase(owner->second);
    }
    pushOwner_[token] = userId;
    auto& tokens = push_[userId];
    tokens.push_back(token);
    std::vector<std::string> dropped;
    // The oldest tokens beyond the bound, which is at least 1, are dropped and returned. For
    // example, with a bound of 2 and [a, b], adding c leaves [b, c] and returns [a].
    while (tokens.size() > std::max<std::size_t>(1, settings_.maxPushTokensPerUser)) {
        dropped.push_back(tokens.front());
        pushOwner_.erase(tokens.front());
        tokens.pop_front();
    }
    return dropped;
}

std::optional<std::string> ServiceState::pushTokenOwner(const std::string& token) const {
    std::lock_guard lock(mutex_);
    auto it = pushOwner_.find(token);
    if (it == pushOwner_.end()) return std::nullopt;
    return it->second;
}

bool ServiceState::removePushToken(const std::string& userId, const std::string& token) {
    std::lock_guard lock(mutex_);
    auto owner = pushOwner_.find(token);
    // Only the owner may remove a token here, whereas dropPushToken removes it from whichever user
    // holds it.
    if (owner == pushOwner_.end() || owner->second != userId) return false;
    pushOwner_.erase(owner);
    auto& tokens = push_[userId];
    tokens.erase(std::remove(tokens.begin(), tokens.end(), token), tokens.end());
    if (tokens.empty()) push_.erase(userId);
    return true;
}

bool ServiceState::dropPushToken(const std::string& token) {
    std::lock_guard lock(mutex_);
    auto owner = pushOwner_.find(token);
    if (owner == pushOwner_.end()) return false;
    // The owner's list is reached through pushOwner_, so that entry is erased only after the list
    // is updated.
    auto& tokens = push_[owner->second];
    tokens.erase(std::remove(tokens.begin(), tokens.end(), token), tokens.end());
    if (tokens.empty()) push_.erase(owner->second);
    pushOwner_.erase(owner);
    return true;
}

std::vector<std::string> ServiceState::pushTokens(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    auto it = push_.find(userId);
    if (it == push_.end()) return {};
    // Returns a copy in the order the tokens were added.
    return {it->second.begin(), it->second.end()};
}

}  // namespace services::remote_auth
