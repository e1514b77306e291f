#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace services::remote_auth {

// Issues device certificates for PKCS#10 requests whose self-signature verifies.
class DeviceCertificateAuthority {
public:
    struct Issued {
        platform::foundation::Bytes publicKey;    // DER SubjectPublicKeyInfo of the request
        platform::foundation::Bytes certificate;  // DER
    };

    DeviceCertificateAuthority();
    ~DeviceCertificateAuthority();
    DeviceCertificateAuthority(const DeviceCertificateAuthority&) = delete;
    DeviceCertificateAuthority& operator=(const DeviceCertificateAuthority&) = delete;

    // Loads the issuing CA (PEM certificate and PEM private key).
    bool load(const std::string& certificateFile, const std::string& keyFile, std::string* error = nullptr);
    bool isLoaded() const;
    // Checks the request (DER) and its self-signature, then issues a certificate for its subject
    // and key, valid for a year from `notBeforeUnixTime`. Absent with a reason otherwise.
    std::optional<Issued> issue(const platform::foundation::Bytes& requestDer, double notBeforeUnixTime,
                                std::string* error = nullptr) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace services::remote_auth
