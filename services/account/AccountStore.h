#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/common/CodeLimits.h"
#include "services/common/MessageFile.h"

namespace services::account {

// The error triple every reply of the service begins with. "00" is success.
struct Triple {
    std::string type;
    std::string errorCode;
    std::string description;
    bool ok() const { return errorCode == "00"; }
};

// The service's triples. Codes 05 and 07 are left to the app's own failures; 06 is the app's
// "busy, try again later" too, and the service answers it when a user has asked for too many
// codes (the app shows it as a toast with the service's text).
struct Triples {
    static Triple success();
    static Triple invalidRequest();      // 01: a body that is not the operation's record
    static Triple wrongCredentials();    // 02: unknown account or wrong password
    static Triple accountLocked();       // 03: too many wrong passwords in a row
    static Triple invalidToken();        // 04: unknown or expired account token
    static Triple wrongCode();           // 08: wrong, used or expired one-time code
    static Triple codeLocked();          // 09: too many wrong codes; the code is spent
    static Triple invalidNewPassword();  // 10: new password breaks the rule, differs from its repeat or equals the old
    static Triple unknownAccount();      // 11: forgotten password for an account that does not exist
    static Triple unknownParameter();    // 12: no cached parameter of that code and type
    // 06: too many codes asked for or wrong codes tried; no code is sent for the next `minutes`.
    static Triple tooManyCodes(int minutes);
};

// An account as it is created (the password is kept only as a salted digest).
struct AccountSpec {
    std::string userName;
    std::string password;
    std::string userId;  // the profile's "userId"; the user name when empty
    std::string email;
    std::string phone;
    // 0: the password must be changed at the next log-in (first log-in); 1: it was changed.
    int authChanged = 1;
};

// What the service shows of an account.
struct AccountProfile {
    std::string userName;
    std::string userId;
    std::string email;
    std::string phone;
    int authChanged = 1;
    bool locked = false;
};

// A message the service "sent" (e-mail or SMS): kept in the log of sent messages only.
struct SentMessage {
    double at = 0;             // seconds since the reference date, on the injectable clock
    std::string userName;
    std::string channel;       // "email" or "sms"
    std::string destination;   // the address or number
    std::string purpose;       // "changepass" or "forgot"
    std::string code;
    std::string text;
};

// One entry of the parameter cache.
struct ParamEntry {
    std::string paramCode;
    std::string paramType;
    std::int64_t paramId = 1;
    std::string paramName;
    std::string paramValue;
    std::int64_t status = 1;
};

struct StoreLimits {
    double tokenLifetime = 86400;   // seconds an account token stays valid
    double codeLifetime = 300;      // seconds a one-time code stays valid
    int maxPasswordAttempts = 5;    // wrong passwords in a row before the account locks
    double lockoutSeconds = 900;    // how long a locked account stays locked
    int maxCodeAttempts = 5;        // wrong codes before the outstanding code is spent
    // Codes of one user, all purposes together: at most `maxCodesPerWindow` are sent within
    // `codeWindowSeconds`, and at most `maxWrongCodesPerWindow` wrong codes are tried (the one
    // that reaches it spends the user's outstanding codes). Either limit starts a cool-off of
    // `codeCoolOffSeconds` in which no code is sent; then the window starts afresh.
    int maxCodesPerWindow = 5;
    int maxWrongCodesPerWindow = 10;
    double codeWindowSeconds = 900;
    double codeCoolOffSeconds = 900;
    int passwordIterations = 10000; // PBKDF2 iterations of new password digests
    std::size_t maxSentMessages = 200;
};

// The accounts and their rules. Thread-safe; times come from the injectable clock.
class AccountStore {
public:
    static constexpr const char* kChangePassword = "changepass";
    static constexpr const char* kForgotPassword = "forgot";

    explicit AccountStore(StoreLimits limits = {});

    const StoreLimits& limits() const { return limits_; }
    // Adds or replaces an account.
    void addAccount(const AccountSpec& spec);
    std::optional<AccountProfile> account(const std::string& userName) const;
    // The stored password record (a salted digest), for tests.
    std::optional<std::string> passwordRecord(const std::string& userName) const;

    void setParam(const ParamEntry& entry);
    std::optional<ParamEntry> param(const std::string& code, const std::string& type) const;
    // The fields of a parameter-cache reply besides the entry.
    struct CacheFlags {
        std::int64_t avaiablleMonth = 12;
        bool checkSendOtp = true;
        bool haveRequestNotClose = false;
    };
    void setCacheFlags(const CacheFlags& flags);
    CacheFlags cacheFlags() const;
    // Counts the changes of parameters and cache flags: a reply built from them after the count
    // was read stays right while the count is the same.
    std::uint64_t paramsVersion() const { return paramsVersion_.load(std::memory_order_acquire); }

    struct LoginOutcome {
        Triple triple;
        int authChanged = 1;
        std::string tokenId;
    };
    // A right password gives a new token; a first log-in also sends a "changepass" code unless
    // the user is over the limits of codes (the log-in succeeds all the same).
    LoginOutcome login(const std::string& userName, const std::string& password);

    struct ProfileOutcome {
        Triple triple;
        AccountProfile profile;
    };
    ProfileOutcome profile(const std::string& tokenId) const;

    // Sends a "forgot" code to the account (replacing an outstanding one), within the limits of
    // codes per user.
    Triple forgotPassword(const std::string& userName);
    // Sends a "changepass" code to the token's account; typeFor must be "changepass". Within the
    // limits of codes per user as well.
    Triple sendChangePasswordCode(const std::string& tokenId, const std::string& typeFor);

    struct ChangeOutcome {
        Triple triple;
        std::string tokenId;  // the account's new token (the old one stops working)
    };
    // The password change of a signed-in account: the old password, the new one twice, and a
    // "changepass" code, which is required while the account is on its first log-in and
    // checked whenever one is given.
    ChangeOutcome changePassword(const std::string& tokenId, const std::string& oldPassword,
                                 const std::string& newPassword, const std::string& confirmNewPassword,
                                 const std::string& otp);
    // The reset of a forgotten password with a "forgot" code; every token of the account ends.
    Triple setPassword(const std::string& userName, const std::string& newPassword,
                       const std::string& confirmNewPassword, const std::string& otp);

    // The outstanding code of a purpose, for tests and the administration call.
    std::optional<std::string> outstandingCode(const std::string& userName, const std::string& purpose) const;
    std::vector<SentMessage> sentMessages() const;
    // Appends every message sent from now on to this file as well (services/common's MessageFile).
    void setMessageFile(std::string path);
    // A token as a successful log-in would issue it (tests).
    std::string issueToken(const std::string& userName);
    // The password rule of the service and the app: at least 8 characters with an upper-case
    // letter A-Z, a lower-case letter a-z, a digit and one of !@#$&*.
    static bool isValidPassword(const std::string& password);

private:
    struct Code {
        std::string code;
        double expiry = 0;
        int failures = 0;
    };
    struct Account {
        AccountSpec spec;  // password emptied
        std::string passwordDigest;
        int failedPasswords = 0;
        double lockedUntil = 0;
        std::map<std::string, Code> codes;  // by purpose
        // The limits of codes: when codes were sent and wrong ones tried, and the cool-off.
        common::CodeLimits codeLimits;
    };
    struct Token {
        std::string userName;
        double expiry = 0;
    };

    // Callers hold the mutex.
    Account* accountForToken(const std::string& tokenId);
    const Account* accountForToken(const std::string& tokenId) const;
    std::string issueTokenLocked(const std::string& userName);
    // Counts a wrong password; a right one clears the count. False when locked or wrong.
    bool checkPassword(Account& account, const std::string& password, Triple& failure);
    // Sends a code unless the limits of codes refuse it (then `failure` says why).
    bool sendCode(Account& account, const std::string& purpose, Triple& failure);
    common::CodeLimits::Settings codeLimits() const;
    // Consumes the code when it is right; counts a wrong one.
    bool checkCode(Account& account, const std::string& purpose, const std::string& code, Triple& failure);
    void endTokens(const std::string& userName);

    StoreLimits limits_;
    mutable std::mutex mutex_;
    std::map<std::string, Account> accounts_;         // by user name
    std::map<std::string, Token> tokens_;             // by token digest
    std::map<std::pair<std::string, std::string>, ParamEntry> params_;
    std::deque<SentMessage> sent_;
    common::MessageFile messageFile_;
    CacheFlags flags_;
    std::atomic<std::uint64_t> paramsVersion_{0};  // changed with the mutex held
    std::string dummyDigest_;  // verified against for unknown accounts, so both take the same time
};

}  // namespace services::account
