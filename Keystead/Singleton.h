#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace keystead {

// The library's shared generation state: the key size of the most recent key-pair generation
// (read by the certificate-request builders), a storage-kind suggestion, and the biometric
// check of the local-authentication generation route.
class Singleton {
public:
    Singleton() = default;  // keySize "256"
    virtual ~Singleton() = default;

    // The shared instance, created on first use.
    static std::shared_ptr<Singleton> sharedInstance();

    // Key size in bits of the last generation, as decimal text ("256" before any).
    virtual std::string keySize() const;
    virtual void setKeySize(std::string value);

    // "Hardware", "Software", "SoftwareLocalAuthentication" or "None", from the OS version and
    // Secure Enclave support.
    virtual std::string getKeyStorage();

    // Asks for biometrics only (reason "test"). The callback runs exactly once: with false at
    // once on the calling thread when the check cannot run, else with the outcome on a
    // background thread.
    virtual void isLocallyAuthenticate(std::function<void(bool)> completion);

    // The same check reporting a keychain status: 0 when authenticated, else -128 (cancelled),
    // -25293 (failed) or -25291 (biometrics not available or not enrolled).
    virtual void locallyAuthenticateWithStatus(std::function<void(std::int32_t)> completion);

private:
    mutable std::mutex mutex_;
    std::string keySize_ = "256";
};

}  // namespace keystead
