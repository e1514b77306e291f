/*
 * Keeps the service's accounts, tokens, one-time codes, sent messages and parameter cache behind
 * one mutex, and applies the rules of log-in, profile, code sending and password change to them.
 * The public operations take the mutex and then call private helpers that expect it held:
 * accountForToken resolves a token, checkPassword counts wrong passwords toward a lockout,
 * sendCode and checkCode issue and consume codes within the per-user limits of common::CodeLimits,
 * and issueTokenLocked and endTokens start and end sessions. Tokens are kept only by digest and
 * passwords only as PBKDF2 records. Every reply is an error triple built by Triples.
 */
#include "services/account/AccountStore.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/Clock.h"
#include "services/account/PasswordDigest.h"
#include "services/common/Secrets.h"

namespace services::account {

using common::Secrets;

namespace {

// Seconds on the injectable clock; every expiry, lockout and code window in this file is compared
// against this value.
double now() { return platform::foundation::Clock::currentDate().sinceReferenceDate; }

Triple failure(const char* code, const char* description) { return Triple{"ERROR", code, description}; }

}  // namespace

Triple Triples::success() { return Triple{"SUCCESS", "00", "Thành công"}; }
Triple Triples::invalidRequest() { return failure("01", "Dữ liệu yêu cầu không hợp lệ"); }
Triple Triples::wrongCredentials() { return failure("02", "Tài khoản hoặc mật khẩu không đúng"); }
Triple Triples::accountLocked() {
    return failure("03", "Tài khoản tạm khoá do nhập sai mật khẩu nhiều lần, vui lòng thử lại sau");
}
Triple Triples::invalidToken() { return failure("04", "Phiên đăng nhập đã hết hạn, vui lòng đăng nhập lại"); }
Triple Triples::wrongCode() { return failure("08", "Mã xác nhận không đúng hoặc đã hết hạn"); }
Triple Triples::codeLocked() {
    return failure("09", "Mã xác nhận đã bị huỷ do nhập sai nhiều lần, vui lòng lấy mã mới");
}
Triple Triples::invalidNewPassword() { return failure("10", "Mật khẩu mới không hợp lệ"); }
Triple Triples::unknownAccount() { return failure("11", "Tài khoản không tồn tại"); }
Triple Triples::unknownParameter() { return failure("12", "Không tìm thấy tham số"); }
// Minutes of 0 or less are shown as 1, so the text never asks the user to wait 0 minutes.
Triple Triples::tooManyCodes(int minutes) {
    return Triple{"ERROR", "06",
                  "Bạn đã yêu cầu hoặc nhập sai mã xác nhận quá nhiều lần, vui lòng thử lại sau " +
                      std::to_string(std::max(1, minutes)) + " phút"};
}

// Repacks the store's limits in the order the Settings aggregate takes them: codes per window,
// wrong codes per window, window length, cool-off.
common::CodeLimits::Settings AccountStore::codeLimits() const {
    return {limits_.maxCodesPerWindow, limits_.maxWrongCodesPerWindow, limits_.codeWindowSeconds, limits_.codeCoolOffSeconds};
}

// The dummy record uses the same iteration count as real ones, so login's verification for an
// unknown user costs as much as for a known one.
AccountStore::AccountStore(StoreLimits limits)
    : limits_(limits), dummyDigest_(PasswordDigest::make("unused password", limits.passwordIterations)) {}

bool AccountStore::isValidPassword(const std::string& password) {
    // Eight characters at least, counted as code points (UTF-8 continuation bytes don't count).
    std::size_t characters = 0;
    // Bytes of the form 10xxxxxx are skipped: "é" is the two bytes C3 A9, and A9 & 0xC0 is 0x80,
    // so it counts once.
    for (unsigned char c : password)
        if ((c & 0xC0) != 0x80) ++characters;
    if (characters < 8) return false;
    bool upper = false, lower = false, digit = false, special = false;
    // Classes are tested per byte, so bytes of non-ASCII characters add to the length but satisfy
    // no class; "Abcdef1!" passes, while "abcdef1!" fails for want of an upper-case letter.
    for (char c : password) {
        if (c >= 'A' && c <= 'Z') upper = true;
        else if (c >= 'a' && c <= 'z') lower = true;
        else if (c >= '0' && c <= '9') digit = true;
        else if (std::string_view("!@#$&*").find(c) != std::string_view::npos) special = true;
    }
    return upper && lower && digit && special;
}

void AccountStore::addAccount(const AccountSpec& spec) {
    Account account;
    account.spec = spec;
    // The kept spec holds no plain password; only the digest below is stored.
    account.spec.password.clear();
    if (account.spec.userId.empty()) account.spec.userId = spec.userName;
    // Made before the mutex is taken, so the PBKDF2 work does not hold up other requests.
    account.passwordDigest = PasswordDigest::make(spec.password, limits_.passwordIterations);
    std::lock_guard lock(mutex_);
    // Replacing an account ends every token of its user name, and the new Account starts with no
    // codes, no lockout and fresh code limits.
    endTokens(spec.userName);
    accounts_[spec.userName] = std::move(account);
}

std::optional<AccountProfile> AccountStore::account(const std::string& userName) const {
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(userName);
    if (it == accounts_.end()) return std::nullopt;
    const AccountSpec& s = it->second.spec;
    // locked follows lockedUntil, so it turns false by itself once lockoutSeconds have passed.
    return AccountProfile{s.userName, s.userId, s.email, s.phone, s.authChanged, it->second.lockedUntil > now()};
}

std::optional<std::string> AccountStore::passwordRecord(const std::string& userName) const {
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(userName);
    if (it == accounts_.end()) return std::nullopt;
    return it->second.passwordDigest;
}

void AccountStore::setParam(const ParamEntry& entry) {
    std::lock_guard lock(mutex_);
    // Keyed by code and type together, so the same pair replaces its entry; the version rises
    // inside the lock, so a reply built before the change no longer matches the count.
    params_[{entry.paramCode, entry.paramType}] = entry;
    paramsVersion_.fetch_add(1, std::memory_order_acq_rel);
}

std::optional<ParamEntry> AccountStore::param(const std::string& code, const std::string& type) const {
    std::lock_guard lock(mutex_);
    auto it = params_.find({code, type});
    if (it == params_.end()) return std::nullopt;
    return it->second;
}

void AccountStore::setCacheFlags(const CacheFlags& flags) {
    std::lock_guard lock(mutex_);
    flags_ = flags;
    paramsVersion_.fetch_add(1, std::memory_order_acq_rel);
}

AccountStore::CacheFlags AccountStore::cacheFlags() const {
    std::lock_guard lock(mutex_);
    return flags_;
}

// ---- helpers (mutex held) -----------------------------------------------------------------

AccountStore::Account* AccountStore::accountForToken(const std::string& tokenId) {
    // Delegates to the const lookup; casting const away is sound because this object is not const.
    return const_cast<Account*>(std::as_const(*this).accountForToken(tokenId));
}

const AccountStore::Account* AccountStore::accountForToken(const std::string& tokenId) const {
    if (tokenId.empty()) return nullptr;
    // The map holds digests, not tokens. An expired entry counts as absent here but is left for
    // issueTokenLocked to sweep.
    auto t = tokens_.find(Secrets::presentedTokenDigest(tokenId));
    if (t == tokens_.end() || t->second.expiry <= now()) return nullptr;
    auto a = accounts_.find(t->second.userName);
    return a == accounts_.end() ? nullptr : &a->second;
}

std::string AccountStore::issueTokenLocked(const std::string& userName) {
    double t = now();
    // Lookups never erase expired tokens; sweeping on each issue keeps them from piling up.
    for (auto it = tokens_.begin(); it != tokens_.end();) {  // expired tokens go
        if (it->second.expiry <= t) it = tokens_.erase(it);
        else ++it;
    }
    std::string token = Secrets::randomToken();
    // Only the digest is stored and the plain token goes back to the caller; with tokenLifetime
    // 86400, a token issued at t = 1000 is refused from t = 87400 on.
    tokens_[Secrets::sha256Hex(token)] = Token{userName, t + limits_.tokenLifetime};
    return token;
}

void AccountStore::endTokens(const std::string& userName) {
    for (auto it = tokens_.begin(); it != tokens_.end();) {
        // Ends every session of the user, expired or not.
        if (it->second.userName == userName) it = tokens_.erase(it);
        else ++it;
    }
}

bool AccountStore::checkPassword(Account& account, const std::string& password, Triple& failureTriple) {
    // A locked account is refused before the password is checked, so even the right password fails
    // until lockedUntil passes, and the try is not counted.
    if (account.lockedUntil > now()) {
        failureTriple = Triples::accountLocked();
        return false;
    }
    if (PasswordDigest::verify(password, account.passwordDigest)) {
        account.failedPasswords = 0;
        return true;
    }
    // With maxPasswordAttempts 5, wrong tries one to four answer 02, and the fifth in a row locks
    // the account for lockoutSeconds and answers 03; the count restarts at 0 for the time after
    // the lockout.
    if (++account.failedPasswords >= limits_.maxPasswordAttempts) {
        account.failedPasswords = 0;
        account.lockedUntil = now() + limits_.lockoutSeconds;
        failureTriple = Triples::accountLocked();
    } else {
        failureTriple = Triples::wrongCredentials();
    }
    return false;
}

bool AccountStore::sendCode(Account& account, const std::string& purpose, Triple& failureTriple) {
    const double t = now();
    // When the limits refuse, nothing here changes, so the outstanding code of the purpose stays
    // valid.
    if (!account.codeLimits.allowSend(t, codeLimits())) {
        failureTriple = Triples::tooManyCodes(common::CodeLimits::minutesOf(account.codeLimits.coolOffLeft(t)));
        return false;
    }
    Code code{Secrets::randomDigits(6), t + limits_.codeLifetime, 0};
    // A new code replaces any outstanding one of the same purpose; a code of the other purpose
    // stays.
    account.codes[purpose] = code;
    SentMessage m;
    m.at = now();
    m.userName = account.spec.userName;
    // An account with an e-mail address gets its code there; otherwise it goes by SMS to the
    // phone.
    m.channel = account.spec.email.empty() ? "sms" : "email";
    m.destination = account.spec.email.empty() ? account.spec.phone : account.spec.email;
    m.purpose = purpose;
    m.code = code.code;
    // The minutes are truncated: a codeLifetime of 300 reads 5, and 90 reads 1.
    m.text = "Mã xác nhận của bạn là " + code.code + ". Mã có hiệu lực trong " +
             std::to_string(static_cast<long>(limits_.codeLifetime / 60)) + " phút.";
    // The file line carries the code in its text; after the push, sent_ drops its oldest messages
    // beyond maxSentMessages.
    messageFile_.append(m.channel + " to " + m.destination + " (" + m.userName + ", " + m.purpose + "): " + m.text);
    sent_.push_back(std::move(m));
    while (sent_.size() > limits_.maxSentMessages) sent_.pop_front();
    return true;
}

bool AccountStore::checkCode(Account& account, const std::string& purpose, const std::string& given,
                             Triple& failureTriple) {
    auto it = account.codes.find(purpose);
    // A missing or expired code answers 08, and an expired one is erased, so a later try sees it
    // missing.
    if (it == account.codes.end() || it->second.expiry <= now()) {
        if (it != account.codes.end()) account.codes.erase(it);
        failureTriple = Triples::wrongCode();
        return false;
    }
    if (Secrets::equal(it->second.code, given)) {
        account.codes.erase(it);  // single use
        return true;
    }
    // Wrong tries count per code and per user across codes: the user's limit spends every
    // outstanding code and cools off the sending of new ones.
    if (account.codeLimits.countWrong(now(), codeLimits())) {
        account.codes.clear();
        failureTriple = Triples::codeLocked();
    } else if (++it->second.failures >= limits_.maxCodeAttempts) {
        account.codes.erase(it);
        failureTriple = Triples::codeLocked();
    } else {
        failureTriple = Triples::wrongCode();
    }
    return false;
}

// ---- operations ---------------------------------------------------------------------------

AccountStore::LoginOutcome AccountStore::login(const std::string& userName, const std::string& password) {
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(userName);
    if (it == accounts_.end()) {
        // An unknown user still costs one PBKDF2 verification and gets the same 02 as a wrong
        // password, so neither the reply nor its time shows which names exist.
        PasswordDigest::verify(password, dummyDigest_);
        return {Triples::wrongCredentials(), 0, {}};
    }
    Account& account = it->second;
    Triple failed;
    if (!checkPassword(account, password, failed)) return {failed, 0, {}};
    // The token is issued before the code is sent, and a refused code is ignored, so a first
    // log-in succeeds even when the user is over the code limits.
    LoginOutcome out{Triples::success(), account.spec.authChanged, issueTokenLocked(userName)};
    Triple refused;
    if (account.spec.authChanged == 0) sendCode(account, kChangePassword, refused);
    return out;
}

AccountStore::ProfileOutcome AccountStore::profile(const std::string& tokenId) const {
    std::lock_guard lock(mutex_);
    const Account* account = accountForToken(tokenId);
    // An unknown or expired token answers 04; the profile is built from the spec with locked set
    // to false.
    if (!account) return {Triples::invalidToken(), {}};
    const AccountSpec& s = account->spec;
    return {Triples::success(), AccountProfile{s.userName, s.userId, s.email, s.phone, s.authChanged, false}};
}

Triple AccountStore::forgotPassword(const std::string& userName) {
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(userName);
    // Unlike login, an unknown name is answered 11 here.
    if (it == accounts_.end()) return Triples::unknownAccount();
    Triple refused;
    if (!sendCode(it->second, kForgotPassword, refused)) return refused;
    return Triples::success();
}

Triple AccountStore::sendChangePasswordCode(const std::string& tokenId, const std::string& typeFor) {
    // typeFor is checked before the lock and the token, so a wrong type answers 01 even when the
    // token is invalid.
    if (typeFor != kChangePassword) return Triples::invalidRequest();
    std::lock_guard lock(mutex_);
    Account* account = accountForToken(tokenId);
    if (!account) return Triples::invalidToken();
    Triple refused;
    if (!sendCode(*account, kChangePassword, refused)) return refused;
    return Triples::success();
}

AccountStore::ChangeOutcome AccountStore::changePassword(const std::string& tokenId, const std::string& oldPassword,
                                                         const std::string& newPassword,
                                                         const std::string& confirmNewPassword,
                                                         const std::string& otp) {
    std::lock_guard lock(mutex_);
    Account* account = accountForToken(tokenId);
    if (!account) return {Triples::invalidToken(), {}};
    Triple failed;
    // The old password counts toward the lockout just as a log-in does.
    if (!checkPassword(*account, oldPassword, failed)) return {failed, {}};
    // The new password is judged before any code, so a rejected password spends no code attempt.
    if (newPassword != confirmNewPassword || !isValidPassword(newPassword) || newPassword == oldPassword)
        return {Triples::invalidNewPassword(), {}};
    // On first log-in the code is checked even when otp is empty; otherwise it is checked only
    // when one is given.
    if ((account->spec.authChanged == 0 || !otp.empty()) && !checkCode(*account, kChangePassword, otp, failed))
        return {failed, {}};
    account->passwordDigest = PasswordDigest::make(newPassword, limits_.passwordIterations);
    account->spec.authChanged = 1;
    const std::string userName = account->spec.userName;
    // Every token of the user ends, the presented one included, and the fresh token is returned in
    // its place.
    endTokens(userName);
    return {Triples::success(), issueTokenLocked(userName)};
}

Triple AccountStore::setPassword(const std::string& userName, const std::string& newPassword,
                                 const std::string& confirmNewPassword, const std::string& otp) {
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(userName);
    // An unknown name answers 08, the same as a wrong code, not 11.
    if (it == accounts_.end()) return Triples::wrongCode();
    Account& account = it->second;
    if (newPassword != confirmNewPassword || !isValidPassword(newPassword)) return Triples::invalidNewPassword();
    Triple failed;
    // The password rules come first, so a rejected password spends no code attempt.
    if (!checkCode(account, kForgotPassword, otp, failed)) return failed;
    account.passwordDigest = PasswordDigest::make(newPassword, limits_.passwordIterations);
    account.spec.authChanged = 1;
    // A reset also lifts a lockout and clears the wrong-password count; no token is issued, so the
    // user must log in again.
    account.failedPasswords = 0;
    account.lockedUntil = 0;
    endTokens(userName);
    return Triples::success();
}

std::optional<std::string> AccountStore::outstandingCode(const std::string& userName, const std::string& purpose) const {
    std::lock_guard lock(mutex_);
    auto a = accounts_.find(userName);
    if (a == accounts_.end()) return std::nullopt;
    auto c = a->second.codes.find(purpose);
    // An expired code reads as absent but is not erased here; checkCode erases it when it is
    // tried.
    if (c == a->second.codes.end() || c->second.expiry <= now()) return std::nullopt;
    return c->second.code;
}

void AccountStore::setMessageFile(std::string path) {
    std::lock_guard lock(mutex_);
    messageFile_ = common::MessageFile(std::move(path));
}

std::vector<SentMessage> AccountStore::sentMessages() const {
    std::lock_guard lock(mutex_);
    // A copy, oldest first, taken under the lock.
    return {sent_.begin(), sent_.end()};
}

std::string AccountStore::issueToken(const std::string& userName) {
    std::lock_guard lock(mutex_);
    return issueTokenLocked(userName);
}

}  // namespace services::account
