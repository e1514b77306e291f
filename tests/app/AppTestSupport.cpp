/*
 * Sets up the fixtures the app tests build on. AppTest wires the app afresh for each case.
 * TestPkis builds the good PKI and its backup key once per process, takes their pins through the
 * openssl command line, and makes named variations on first request through pkiVariation.
 * ServicesTest writes the trust anchor, both pins and the client credentials into Settings before
 * any service starts. startAccountService and startRemoteAuthService then bring the services up
 * and publish the account base URL. waitUntil pumps the main queue while it ignores requests the
 * account service holds.
 */
#include "app/AppTestSupport.h"

#include <fstream>
#include <map>
#include <stdexcept>

#include "Orvella_IOS/App/OrvellaScreens.h"
#include "Orvella_IOS/Resources/OrvellaResources.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "platform/ui/Application.h"
#include "support/StandInLimits.h"

namespace orvella::testing {

using platform::foundation::Settings;
using platform::foundation::Value;

void AppTest::SetUp() {
    // The program's own start: wired afresh for every case, whatever the last one changed.
    OrvellaScreens::install();
    OrvellaResources::registerResources();
    delegate = std::make_shared<platform::ui::ApplicationDelegate>();
    window = platform::ui::Window::make();
    delegate->setWindow(window);
    platform::ui::Application::shared().setDelegate(delegate);
    // Made key and visible only after the delegate holds the window and the application holds the
    // delegate, so this window is the first and the key one.
    window->makeKeyAndVisible();
}

// The key path is pasted between single quotes into a shell pipeline, and runCommand collects the
// pipeline's standard output in out.
std::string opensslPinOfKeyFile(const std::string& privateKeyPem) {
    std::string out;
    runCommand("openssl pkey -in '" + privateKeyPem + "' -pubout -outform der | openssl dgst -sha256 -binary | base64", &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // base64 ends its output with a newline, which the loop strips. A 32-byte SHA-256 digest then
    // comes back as 44 Base64 characters with no line end.
    return out;
}

// The x509 step prints the certificate's public key as PEM, and pkey -pubin turns it into the same
// SPKI DER that opensslPinOfKeyFile hashes. A certificate and its private key therefore give the
// same pin.
std::string opensslPinOfCertificate(const std::string& certificatePem) {
    std::string out;
    runCommand("openssl x509 -in '" + certificatePem +
                   "' -noout -pubkey | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64",
               &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TestPkis& TestPkis::shared() {
    // A function-local static is initialised once even when several threads call this, and if the
    // lambda throws, the next call tries again.
    static TestPkis* pkis = [] {
        auto* p = new TestPkis();
        p->dir_ = std::make_unique<TempDir>();
        services::pki::PkiOptions options;
        options.chainIncludesRoot = false;  // the server sends leaf and intermediate
        std::string error;
        // The good PKI and its backup key share the directory <temp>/good. Both calls run before
        // either result is checked.
        auto good = services::pki::TestPki::generate(p->dir_->path() + "/good", options, &error);
        auto backup = services::pki::TestPki::ensureBackupKey(p->dir_->path() + "/good", &error);
        if (!good || !backup) throw std::runtime_error("test PKI: " + error);
        p->good = *good;
        p->good.backupKey = *backup;
        // rootPin comes from the root certificate and backupPin from the backup private key. These
        // are the two pins ServicesTest stores under account.pins.
        p->rootPin = opensslPinOfCertificate(good->rootCertificate);
        p->backupPin = opensslPinOfKeyFile(*backup);
        return p;
    }();
    return *pkis;
}

// Each name changes one option from the defaults. A name not listed returns the defaults with the
// good root key, which is a chain under the same pinned root.
services::pki::PkiOptions pkiVariation(const std::string& name) {
    const TestPkis& pkis = TestPkis::shared();
    services::pki::PkiOptions o;
    o.rootKeyFile = pkis.good.rootKey;  // the pinned root key unless the case is about the root
    if (name == "root-sent") {
        o.chainIncludesRoot = true;
    } else if (name == "second-pin") {
        // The root is made from the backup key, so its pin is backupPin rather than rootPin.
        o.rootKeyFile = pkis.good.backupKey;
    } else if (name == "two-certificates") {
        o.withIntermediate = false;
    } else if (name == "wrong-root-key") {
        o.rootKeyFile.clear();
    } else if (name == "ec-root") {
        o.rootKeyFile.clear();
        o.rootKeyType = "EC";
    } else if (name == "wrong-host") {
        o.dnsNames = {"other.example"};
        o.ipAddresses = {"10.1.2.3"};
    } else if (name == "expired-leaf") {
        o.serverExpired = true;
    }
    return o;
}

// Each variation lives in its own subdirectory of the shared temp directory. The lock makes
// concurrent callers asking for one name generate it only once.
std::string TestPkis::directory(const std::string& name) const {
    std::string path = dir_->path() + "/" + name;
    std::lock_guard lock(mutex_);
    // Generation runs only when TestPki reports nothing there and no server-chain.pem is present
    // either, so a later call returns the existing chain.
    if (!services::pki::TestPki::exists(path) && !std::ifstream(path + "/server-chain.pem")) {
        std::string error;
        if (!services::pki::TestPki::generate(path, pkiVariation(name), &error))
            throw std::runtime_error("test PKI " + name + ": " + error);
    }
    return path;
}

// The settings are written after AppTest::SetUp and before any service starts. Because both pins
// are stored, a chain under either the root key or the backup key passes.
void ServicesTest::SetUp() {
    AppTest::SetUp();
    const TestPkis& pkis = TestPkis::shared();
    auto& settings = Settings::shared();
    settings.set("net.ca_file", Value(pkis.good.rootCertificate));
    settings.set("account.pins", Value(platform::foundation::Array{Value(pkis.rootPin), Value(pkis.backupPin)}));
    settings.set("account.hotline", Value(kHotline));
    settings.set("account.client_id", Value(kClientId));
    settings.set("account.client_secret", Value(kClientSecret));
}

void ServicesTest::TearDown() {
    // Background work is allowed to finish (limit 30) before the services stop, so work still in
    // flight can reach them while they are up.
    platform::foundation::DispatchQueue::waitForBackgroundWork(30);
    if (account) account->stop();
    if (remoteAuth) remoteAuth->stop();
    AppTest::TearDown();
}

void ServicesTest::startAccountService(const std::string& pkiDirectory, const std::string& remoteAuthOrigin) {
    services::account::ServiceOptions options;
    // An empty argument selects the good PKI.
    options.pkiDirectory = pkiDirectory.empty() ? TestPkis::shared().good.directory : pkiDirectory;
    auto config = platform::foundation::JSONSerialization::JSONObjectWithData(R"({
        "client_id": "orvella-host", "client_secret": "host-secret-for-tests",
        "remote_auth_origin": "https://127.0.0.1:9443", "admin_secret": "admin-secret-for-tests",
        "password_iterations": 1000,
        "users": [
          {"user_name": "alice", "password": "Alice#2024", "user_id": "alice", "email": "alice@example.test",
           "phone": "+84 900 000 001"},
          {"user_name": "newbie", "password": "Newbie#2024", "email": "newbie@example.test", "auth_changed": 0}
        ]})");
    // Overrides the origin in the JSON above with the argument, so the parameter cache names the
    // origin the caller gave.
    config->set("remote_auth_origin", Value(remoteAuthOrigin));
    options.configuration = *config;
    account = std::make_unique<services::account::AccountService>(options);
    std::string error;
    // A failed ASSERT returns from this function early, so account.base_url is set only for a
    // service that started.
    ASSERT_TRUE(account->start(&error)) << error;
    Settings::shared().set("account.base_url", Value(account->baseURL()));
}

void ServicesTest::startRemoteAuthService() {
    services::remote_auth::ServiceOptions options;
    options.pkiDirectory = TestPkis::shared().good.directory;
    auto config = platform::foundation::JSONSerialization::JSONObjectWithData(R"({
        "sdk_client_secret": "sdk-secret-for-tests",
        "host_client_id": "orvella-host", "host_client_secret": "host-secret-for-tests",
        "users": [{"user_id": "alice", "name": "Alice", "email": "alice@example.test", "auth_type": "SMS_OTP"}]})");
    options.configuration = *config;
    // The time limits are loosened on the options' copy before the service is built from it.
    orvella::testing::loosenTimeLimits(options.configuration);
    remoteAuth = std::make_unique<services::remote_auth::RemoteAuthService>(options);
    std::string error;
    ASSERT_TRUE(remoteAuth->start(&error)) << error;
}

bool ServicesTest::waitUntil(const std::function<bool()>& done) {
    // A request the account service holds runs until the case releases it.
    auto unheldRunning = [&] {
        // Example: the account service holds one request. With one request running, 1 <= 1 passes,
        // so the held request does not block the wait; with two running it fails.
        std::size_t held = account ? account->heldCount() : 0;
        return platform::net::HTTPClient::shared().runningCount() <= held;
    };
    // The result records only whether the condition held during pump. The settling after it cannot
    // change what is returned.
    bool reached = env.pump([&] { return done() && unheldRunning(); });
    platform::foundation::DispatchQueue::waitForBackgroundWork(10);
    // Draining after background work has settled delivers its main-queue callbacks before the case
    // checks them, so a late second outcome would show.
    env.drain();
    return reached;
}

std::optional<Value> jsonBody(const std::string& body) {
    auto v = platform::foundation::JSONSerialization::JSONObjectWithData(body);
    // Both a parse failure and valid JSON that is not an object, such as "[1]", give nullopt.
    if (!v || !v->isDictionary()) return std::nullopt;
    return v;
}

// Each char becomes one byte with no encoding conversion, and text is the inverse.
platform::foundation::Bytes bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string text(const platform::foundation::Bytes& b) { return {b.begin(), b.end()}; }

}  // namespace orvella::testing
