#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Orvella_IOS/Services/Network/OrvellaAPIResponse.h"
#include "Orvella_IOS/Services/Network/Result.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Window.h"
#include "services/account/AccountService.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/RemoteAuthService.h"
#include "support/TestEnvironment.h"

namespace orvella::testing {

// A launched host: the app wired as the program wires it (OrvellaScreens::install), an
// application delegate whose window is the first and key window, and the app's resources
// registered.
class AppTest : public FreshTest {
protected:
    void SetUp() override;
    std::shared_ptr<platform::ui::ApplicationDelegate> delegate;
    std::shared_ptr<platform::ui::Window> window;
};

// Results that arrive on session queues, collected for the main thread.
template <class T>
class Collected {
public:
    void add(const T& value) {
        std::lock_guard lock(mutex_);
        values_.push_back(value);
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return values_.size();
    }
    std::vector<T> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> values_;
};

using Triple = std::optional<OrvellaAPIResponse>;

// The pin of a public key as the openssl command line computes it (SPKI DER, SHA-256, Base64):
// `openssl pkey -pubout -outform der | openssl dgst -sha256 -binary | base64` for a private key
// file, or the same from a certificate's public key.
std::string opensslPinOfKeyFile(const std::string& privateKeyPem);
std::string opensslPinOfCertificate(const std::string& certificatePem);

// The PKIs of the pinning tests, made once per test program: the good one (root, intermediate,
// leaf for 127.0.0.1 and localhost, RSA-2048; the server sends leaf and intermediate only) with its
// backup key, and chains that differ from it in one point each.
struct TestPkis {
    services::pki::PkiFiles good;
    std::string rootPin, backupPin;
    std::string directory(const std::string& name) const;  // a named variation, made on first use
    static TestPkis& shared();

private:
    std::unique_ptr<TempDir> dir_;
    mutable std::mutex mutex_;
};
services::pki::PkiOptions pkiVariation(const std::string& name);

// A launched host with the stand-in account service (and, where asked, the remote-authorisation
// service) on the good PKI, and the settings the app reads: the trust anchor, both pins, the
// account base URL, the hotline and the client id and secret the parameter cache hands out.
class ServicesTest : public AppTest {
protected:
    static constexpr const char* kHotline = "1900 1234";
    static constexpr const char* kClientId = "orvella-host";
    static constexpr const char* kClientSecret = "host-secret-for-tests";

    void SetUp() override;
    void TearDown() override;

    // Starts the account service on a PKI directory (the good one by default); its parameter cache
    // names the remote-authorisation service at the origin.
    void startAccountService(const std::string& pkiDirectory = {},
                             const std::string& remoteAuthOrigin = "https://127.0.0.1:9443");
    void startRemoteAuthService();
    // Runs the main queue until `done` holds and no request is running but those the account
    // service holds; then lets background work settle so that a late second outcome would show.
    bool waitUntil(const std::function<bool()>& done);

    std::unique_ptr<services::account::AccountService> account;
    std::unique_ptr<services::remote_auth::RemoteAuthService> remoteAuth;
};

// The request's body as JSON (absent when it is not a JSON object).
std::optional<platform::foundation::Value> jsonBody(const std::string& body);
platform::foundation::Bytes bytes(const std::string& text);
std::string text(const platform::foundation::Bytes& bytes);

}  // namespace orvella::testing
