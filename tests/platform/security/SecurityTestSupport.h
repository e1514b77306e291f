#pragma once

#include <string>

#include "platform/foundation/Value.h"
#include "platform/security/SecKey.h"

namespace security_test {

using platform::foundation::Bytes;

Bytes digestOf(const char* algorithm, const std::string& message);
// Writes the bytes to dir/name and returns the path.
std::string writeFile(const std::string& dir, const std::string& name, const Bytes& bytes);
Bytes readFile(const std::string& path);
// The SubjectPublicKeyInfo PEM of a public key given in its external representation (EC
// uncompressed point or RSA PKCS#1), built here with OpenSSL alone.
std::string publicKeyPEM(const Bytes& external, bool ec);
// A key pair that lives only in memory (not in the keychain).
platform::security::SecKeyRef ephemeralKey(const std::string& keyType, int bits,
                                           platform::security::SecKeyRef* publicKey = nullptr);
std::string hex(const Bytes& bytes);

}  // namespace security_test
