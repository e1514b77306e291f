#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvella {

// The app's configured values, read from the "account" section of the settings, each with the
// built-in default the build would carry. Secrets and pins have no built-in value: they come from
// the generated configuration (absent or empty when not configured).
class AppSettings {
public:
    static constexpr const char* kAccountPath = "/CA_Service_Rest/DRX_API/CaApiForMobileMain/ca/";
    static constexpr const char* kRemoteAuthPath = "/klnx/service/plq";

    // "account.host": host and port of the account service (default "127.0.0.1:8444").
    static std::string accountHost();
    // "account.base_url" when set, else "https://" + accountHost() + kAccountPath. Ends with "/".
    static std::string accountBaseURL();
    // "account.remote_auth_host": host and port of the remote-authorisation service
    // (default "127.0.0.1:8443").
    static std::string remoteAuthHost();
    // "https://" + remoteAuthHost() + kRemoteAuthPath.
    static std::string remoteAuthServerURL();
    // "account.client_id" (default "xbldtfa_umeu_ubvcrs").
    static std::string clientId();
    // "account.client_secret"; absent when not configured.
    static std::optional<std::string> clientSecret();
    // "account.hotline": the customer-support number (default "1900 0000").
    static std::string hotline();
    // "account.pins": the accepted public-key pins (Base64 SHA-256 digests); empty when not
    // configured, which makes every pinned connection fail.
    static std::vector<std::string> publicKeyPins();
};

}  // namespace orvella
