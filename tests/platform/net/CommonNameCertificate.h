#pragma once

#include <string>

#include "platform/foundation/Value.h"
#include "services/pki/TestPki.h"

namespace orvella::testing {

// Replaces the server certificate of a generated PKI by one for a fresh key, issued by the same
// intermediate, whose subject names the host as its common name and that carries no subject
// alternative name: a certificate valid for no host name at all.
bool replaceServerCertificateWithCommonNameOnly(const services::pki::PkiFiles& files, const std::string& commonName);

// The DER form of the first certificate of a PEM file (empty when there is none).
platform::foundation::Bytes certificateDer(const std::string& pemFile);

}  // namespace orvella::testing
