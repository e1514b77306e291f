/*
 * Reads the app's configured values from the shared settings. Each getter falls back to a built-in
 * default or to nothing when its key is unset or empty. URLs are assembled from a configured host
 * and a fixed path.
 */
#include "Orvella_IOS/Services/State/AppSettings.h"

#include "platform/foundation/Settings.h"

namespace orvella {

using platform::foundation::Settings;

namespace {
// An empty string counts as unset, so a key present but blank still yields the fallback.
std::string text(const char* path, const char* fallback) {
    std::string value = Settings::shared().getString(path);
    return value.empty() ? fallback : value;
}
}  // namespace

std::string AppSettings::accountHost() { return text("account.host", "127.0.0.1:8444"); }

std::string AppSettings::accountBaseURL() {
    std::string configured = Settings::shared().getString("account.base_url");
    if (!configured.empty()) return configured;
    return "https://" + accountHost() + kAccountPath;
}

std::string AppSettings::remoteAuthHost() { return text("account.remote_auth_host", "127.0.0.1:8443"); }

std::string AppSettings::remoteAuthServerURL() { return "https://" + remoteAuthHost() + kRemoteAuthPath; }

std::string AppSettings::clientId() { return text("account.client_id", "xbldtfa_umeu_ubvcrs"); }

// Both a missing value and an empty string give nullopt, so callers never see an empty secret.
std::optional<std::string> AppSettings::clientSecret() {
    auto secret = Settings::shared().get("account.client_secret").stringValue();
    if (!secret || secret->empty()) return std::nullopt;
    return secret;
}

std::string AppSettings::hotline() { return text("account.hotline", "1900 0000"); }

// A value that is not an array gives no pins at all; inside an array, non-string and empty entries
// are skipped one by one.
std::vector<std::string> AppSettings::publicKeyPins() {
    std::vector<std::string> pins;
    auto configured = Settings::shared().get("account.pins");
    if (!configured.isArray()) return pins;
    for (const auto& pin : configured.array())
        if (auto text = pin.stringValue(); text && !text->empty()) pins.push_back(*text);
    return pins;
}

}  // namespace orvella
