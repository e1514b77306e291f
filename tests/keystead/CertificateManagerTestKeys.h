#pragma once

// Key pairs and OpenSSL helpers shared by the certificate and public-key export tests.
// Keys are generated once per test program (RSA 4096 is slow) and kept in memory only.

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/foundation/Value.h"
#include "platform/security/SecKey.h"
#include "platform/foundation/OpenSSLHandles.h"

namespace certificate_test {

using Bytes = platform::foundation::Bytes;

struct KeyConfig {
    std::string name;  // also usable as a test-name suffix
    bool rsa;
    int bits;
    bool secureElement;
};

// EC 256, 384, 521 (keychain), EC 256 (secure element), RSA 1024, 2048, 3072, 4096.
const std::vector<KeyConfig>& allKeyConfigs();

struct TestKey {
    platform::security::SecKeyRef publicKey;
    platform::security::SecKeyRef privateKey;
    Bytes publicRaw;  // the public key's external representation
};

// Generates the key pair with SecKeyGeneratePair on first use and returns the same one after.
// For secure-element keys it switches the device profile's secure element on first.
const TestKey& testKey(const KeyConfig& config);

using EvpKey = platform::ossl::PKey;
using X509Ptr = platform::ossl::X509Ptr;

// An OpenSSL public key built directly from a raw external representation (EC point or
// PKCS#1 RSAPublicKey DER), independent of the library.
EvpKey opensslPublicKeyFromRaw(const Bytes& raw, bool rsa);
// OpenSSL's SubjectPublicKeyInfo DER (i2d_PUBKEY) and PEM of a key.
Bytes opensslSpki(EVP_PKEY* key);
std::string opensslSpkiPem(EVP_PKEY* key);
// Writes the private key as PKCS#8 PEM (for the openssl command line); false on failure.
bool writePrivateKeyPem(EVP_PKEY* key, const std::string& path);

// A self-signed certificate with an EC P-256 key made here, valid 2020-2035.
X509Ptr makeSelfSignedCertificate(const std::string& commonName, EvpKey* keyOut = nullptr);
Bytes certificateDer(X509* cert);

bool writeFile(const std::string& path, const Bytes& bytes);
bool writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
// Hex text of bytes, for readable failure messages.
std::string toHex(const Bytes& bytes);
// Bytes from hex text; every character that is not a hex digit (blanks) is skipped.
Bytes fromHex(const std::string& text);

}  // namespace certificate_test
