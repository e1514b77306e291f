#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Settings.h"
#include "platform/foundation/Value.h"
#include "services/common/CodeLimits.h"
#include "services/remote_auth/ClientTokens.h"
#include "services/remote_auth/RemoteAuthService.h"

namespace services::remote_auth {

// What the service knows and the rules it keeps: clients, users, tokens, one-time codes with
// their attempt limit, registered devices, authorisation requests and push tokens. Times are read
// from the injectable clock. Nothing here speaks HTTP: the routes translate.
// Thread-safe: one lock around every operation.
class ServiceState {
public:
    struct Settings {
        double accessLifetime = 3600;
        double refreshLifetime = 86400;
        double clientLifetime = 3600;
        double otpLifetime = 300;
        double requestLifetime = 600;
        int attemptLimit = 5;
        double coolingOff = 300;
        // A user's codes, every kind together (services/common's CodeLimits): a cool-off also
        // refuses the checks of codes and spends the outstanding ones.
        common::CodeLimits::Settings codeLimits;
        // An answered or expired request stays this long (answers to it get 409 or 408), then
        // leaves memory (answers to it get 404).
        double requestRetention = 3600;
        std::size_t maxPushTokenLength = 256;   // characters; longer tokens are refused
        std::size_t maxPushTokensPerUser = 10;  // the newest are kept
        std::size_t maxPushPolls = 512;         // push polls waiting at once, all tokens together
        // What one user can make the service keep (client tokens are kept nowhere: ClientTokens).
        // Tokens: the newest are kept and the oldest revoked, so a client that uses its latest
        // token never fails. Devices: one more is refused. Texts: longer ones are refused.
        std::size_t maxTokensPerUser = 20;  // access tokens, and refresh tokens, each
        std::size_t maxDevicesPerUser = 10;
        std::size_t maxDeviceIdLength = 128;    // characters
        std::size_t maxDeviceNameLength = 128;  // characters
    };

    enum class TokenKind { Client, User, Refresh };
    // Whom a token speaks for.
    struct Holder {
        TokenKind kind = TokenKind::Client;
        // The client the token was issued to; "" for user tokens that a code check issued (that
        // call carries no client credentials) until their first refresh binds them.
        std::string clientId;
        std::string userId;
    };

    // The outcome of a one-time-code, QR-code or password check.
    struct Check {
        enum class Outcome {
            Accepted,    // `tokens` holds the user's new tokens
            Refused,     // wrong, expired, spent or unknown
            CoolingOff,  // the password grant is refused for now after too many wrong attempts
            CodesLocked, // the user's codes cool off (too many asked for or tried): see `coolOffLeft`
        };
        Outcome outcome = Outcome::Refused;
        TokenGrant tokens;
        double coolOffLeft = 0;  // CodesLocked: seconds until codes are sent and checked again
    };

    // What an enrolment issued.
    struct Enrolment {
        UserAccount user;
        OneTimeCodes codes;                // the codes to send (all empty for NO_AUTHENTICATION)
        std::optional<TokenGrant> tokens;  // NO_AUTHENTICATION: the user's tokens at once
        // Above 0: refused, nothing issued: the user's codes cool off for that many seconds more.
        double coolOffLeft = 0;
    };

    // The answer to a signed result or a cancel.
    enum class Answer {
        Accepted,
        Unknown,             // no such request for this user
        Expired,             // its lifetime ran out before an answer
        AlreadyAnswered,
        NotAcceptableXml,
        NoSignature,         // no Signature element in the form and place a device gives it
        DigestMismatch,      // the digest method differs from the request's
        SignatureNotBase64,
        DigestUnsupported,
        NoMatchingDevice,    // the text is not the request as a registered device of the user fills it
        SignatureInvalid,
    };

    enum class Registration { Registered, OtherUsersDevice, TooManyDevices };

    explicit ServiceState(const platform::foundation::Value& configuration);
    // The members of the service's section that the configuration is read from here, by their
    // paths under the section, with the kind and range a service program takes (the readers
    // above take any number their fields hold; a program checks these before it starts).
    static std::span<const platform::foundation::SettingMember> members();

    const Settings& settings() const { return settings_; }
    // Configuration entries that could not be used, in words.
    std::vector<std::string> problems() const;

    // --- clients, administration and what the service says about itself ---
    void addClient(const std::string& clientId, const std::string& clientSecret);
    bool clientValid(const std::string& clientId, const std::string& clientSecret) const;
    bool clientKnown(const std::string& clientId) const;
    bool adminAllowed(const std::string& givenSecret) const;
    void setVersion(std::optional<std::string> version);
    std::optional<std::string> version() const;
    // Counts the changes of the version: what was built from version() after the count was read
    // stays right while the count is the same.
    std::uint64_t versionChanges() const { return versionChanges_.load(std::memory_order_acquire); }
    void setAnnounceAuthenticationMethods(bool announce);
    bool announceAuthenticationMethods() const;

    // --- users ---
    void addUser(const UserAccount& user);
    std::optional<UserAccount> user(const std::string& userId) const;

    // --- tokens ---
    // The holder of a live token of that kind.
    std::optional<Holder> bearer(const std::string& token, TokenKind kind) const;
    // No refresh token; nothing stored (ClientTokens).
    TokenGrant issueClientToken(const std::string& clientId);
    TokenGrant issueUserTokens(const std::string& userId, const std::string& clientId);
    // Rotates a refresh token: absent when it is unknown, expired, or bound to another client.
    std::optional<TokenGrant> refresh(const std::string& refreshToken, const std::string& clientId);
    // Revokes one of the user's tokens; unknown tokens are ignored.
    void revoke(const std::string& token, const std::string& userId);
    // Client tokens and the users' access tokens issued so far count as expired from now on.
    void expireAccessTokens();
    void expireRefreshTokens();
    // Stored tokens: the users' access and refresh tokens.
    std::size_t tokenCount() const;

    // --- one-time codes ---
    // Issues the codes that the user's authentication type asks for; with `announced` false the
    // older pair of SMS and e-mail codes whatever the type. Absent for an unknown user. Within
    // the user's limits of codes: past them nothing is issued (`coolOffLeft`), and every check
    // below is refused as CodesLocked until the cool-off ends.
    std::optional<Enrolment> enrol(const std::string& userId, bool announced);
    Check checkOneTimeCodes(const std::string& userId, const std::string& smsCode, const std::string& emailCode);
    Check checkQrCode(const std::string& userId, const std::string& qrCode);
    // The older check: the password is the e-mail code, a colon and the SMS code.
    Check passwordGrant(const std::string& userId, const std::string& password, const std::string& clientId);
    std::optional<OneTimeCodes> oneTimeCodes(const std::string& userId) const;
    void setOneTimeCodes(const std::string& userId, const OneTimeCodes& codes);

    // --- devices ---
    // A user has at most `maxDevicesPerUser` devices; registering one of them again replaces it.
    Registration registerDevice(const RegisteredDevice& device);
    bool deleteDevice(const std::string& userId, const std::string& deviceId);
    std::vector<RegisteredDevice> devices(const std::string& userId) const;

    // --- authorisation requests ---
    // A request stays in memory while it waits for an answer and for the retention time after
    // it was answered or expired; then it is forgotten (unknown from then on). Each user's
    // waiting requests are indexed, so a user's fetch does not depend on other users' requests.
    // 0 when the request is not one that both the service and a device read and a device shows
    // and signs (AuthorisationXml::isSignable: the given XML, or the one built from a display
    // text that is blank or cut short by a NUL), or when it names a digest a device does not
    // sign with.
    std::int64_t createPendingRequest(const PendingRequestSpec& spec);
    std::optional<AuthorisationRequest> request(std::int64_t transactionId);
    // The user's oldest request that still waits for an answer.
    std::optional<AuthorisationRequest> pendingRequest(const std::string& userId);
    // Requests in memory (waiting, or answered or expired within the retention time).
    std::size_t requestCount();
    Answer acceptSignedResult(const std::string& userId, std::optional<std::int64_t> transactionId,
                              const std::string& signedXml);
    Answer decline(const std::string& userId, std::optional<std::int64_t> transactionId);

    // --- push tokens ---
    // A token belongs to one user: registering it for a user takes it from any other. A user
    // keeps the newest `maxPushTokensPerUser` tokens (registering a token again makes it the
    // newest); the tokens that had to go are returned.
    std::vector<std::string> addPushToken(const std::string& userId, const std::string& token);
    bool removePushToken(const std::string& userId, const std::string& token);
    // The token is no more whoever it was registered for (its push client deleted it); false
    // when it was not registered.
    bool dropPushToken(const std::string& token);
    // Oldest registration first.
    std::vector<std::string> pushTokens(const std::string& userId) const;
    // The user a token is registered for.
    std::optional<std::string> pushTokenOwner(const std::string& token) const;

private:
    struct TokenRecord {
        Holder holder;
        double expiry = 0;
        std::uint64_t sequence = 0;  // the order of issue, for the bound of its owner's tokens
    };
    using TokenMap = std::map<std::string, TokenRecord>;  // by SHA-256 of the token
    struct IssuedCodes {
        OneTimeCodes codes;
        double expiry = 0;
        int failures = 0;
    };

    void configure(const platform::foundation::Value& configuration);
    // Callers hold the lock.
    // A user's access or refresh token.
    std::string addToken(TokenKind kind, const std::string& clientId, const std::string& userId, double lifetime);
    void eraseToken(TokenMap::iterator token);
    // The user's record of codes (sent, wrong, cool-off).
    common::CodeLimits& limitsOf(const std::string& userId) { return codeLimits_[userId]; }
    // Refuses a check while the user's codes cool off.
    bool codesLocked(const std::string& userId, Check& check);
    TokenGrant userGrant(const std::string& userId, const std::string& clientId);
    void purgeExpired();
    IssuedCodes* liveCodes(const std::string& userId);
    bool countFailure(const std::string& userId);
    // The user's live codes, checked by `matches`: a match spends them and grants the user's
    // tokens (for `clientId`), a miss counts against them. Under the lock.
    Check spendCodesIf(const std::string& userId, const std::string& clientId,
                       const std::function<bool(const OneTimeCodes&)>& matches);
    Answer lookup(const std::string& userId, std::optional<std::int64_t> transactionId, AuthorisationRequest** found);
    // Forgets the requests whose retention ended by now.
    void purgeRequests(double at);
    // The request was answered at `at`: it leaves the user's waiting ones and is kept for the
    // retention time from now.
    void answered(std::int64_t transactionId, double at);

    mutable std::mutex mutex_;
    Settings settings_;
    std::vector<std::string> problems_;
    std::map<std::string, std::string> clients_;  // id -> secret
    std::string adminSecret_;
    std::optional<std::string> version_ = std::string("6.5");
    std::atomic<std::uint64_t> versionChanges_{0};  // changed with the mutex held
    bool announce_ = true;
    std::map<std::string, UserAccount> users_;
    ClientTokens clientTokens_;  // thread-safe of its own: checked outside the lock
    TokenMap tokens_;            // the users' access and refresh tokens
    // The tokens of each owner (a user's access tokens, a user's refresh tokens), oldest first:
    // sequence -> digest.
    std::map<std::string, std::map<std::uint64_t, std::string>> tokenOwners_;
    std::uint64_t nextTokenSequence_ = 1;
    std::map<std::string, IssuedCodes> codes_;   // by user
    std::map<std::string, double> coolingOffUntil_;  // by user
    std::map<std::string, common::CodeLimits> codeLimits_;  // by user
    std::map<std::string, RegisteredDevice> devices_;  // by device id
    std::map<std::string, std::set<std::string>> userDevices_;  // user -> device ids
    // Kept after they are answered or expire for the retention time, so that a late answer gets
    // 409 or 408, not 404.
    struct StoredRequest {
        AuthorisationRequest request;
        double forgetAt = 0;  // the end of its retention
    };
    // Hashed, so that neither a lookup by id nor a user's fetch grows with the number held;
    // the waiting index points at the stored requests (whose addresses do not change).
    std::unordered_map<std::int64_t, StoredRequest> requests_;
    std::unordered_map<std::string, std::map<std::int64_t, StoredRequest*>> waiting_;  // user -> not yet answered
    std::set<std::pair<double, std::int64_t>> retention_;   // (forgetAt, transaction id)
    std::int64_t nextTransactionId_ = 1001;
    std::map<std::string, std::deque<std::string>> push_;  // user -> tokens, oldest registration first
    std::map<std::string, std::string> pushOwner_;         // token -> user
    double nextPurge_ = 0;
};

}  // namespace services::remote_auth
