#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace services::remote_auth {

// Client tokens that need no store. A client token carries its client id and its expiry, signed by
// the service (HMAC-SHA256 under a key drawn when the service starts), and is checked by its own
// text. So no number of grants, by anyone, makes another's token invalid, and grants leave nothing
// behind: the SDK's client credentials ship in every app, and a store that kept each client's
// newest tokens let anyone push every app's token out with a burst of grants (the code screen's
// check, which uses that token, then failed for every user).
//
// Renewing the key refuses every token issued before it; a new start of the service does the same.
// Thread-safe: issue and check read the key under a short lock and work outside it; a check that
// meets the token its thread checked last reads only the current key's number, which every worker
// can read at once without meeting the others on a lock.
class ClientTokens {
public:
    ClientTokens();
    ~ClientTokens();
    ClientTokens(const ClientTokens&) = delete;
    ClientTokens& operator=(const ClientTokens&) = delete;

    // A token of `clientId` that counts as expired from `expiry` on (seconds on the injectable
    // clock, kept to the microsecond).
    std::string issue(const std::string& clientId, double expiry) const;
    // The client id of a token signed under the current key whose expiry is after `at`. The
    // signature is compared in constant time. The token last checked on the calling thread is
    // kept with its outcome, so that the worker of a kept-alive connection, which meets the same
    // token on every request, verifies it once (its expiry is compared on every call).
    std::optional<std::string> check(std::string_view token, double at) const;
    // A new key: every token issued so far is refused from now on.
    void renewKey();

private:
    struct Key;
    std::shared_ptr<const Key> key() const;

    mutable std::mutex mutex_;
    std::shared_ptr<const Key> key_;
    // key_'s number, stored after key_ changes.
    std::atomic<std::uint64_t> keyId_{0};
};

}  // namespace services::remote_auth
