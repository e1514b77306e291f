/*
 * Hashes data with OpenSSL and checks raw signatures against a public key through the platform's
 * verify call. Digest methods fetch their EVP_MD once into a static and hash in one shot.
 * Verification picks the padding from the public key's type and a digest name, which the
 * three-argument overload infers.
 */
#include "Keystead/VerificationManager.h"

#include <openssl/evp.h>

namespace keystead {

namespace {

const EVP_MD* fetchedVerificationDigest(const char* name) {
    // A failed fetch returns null, and since the result is kept in a static, every later digest
    // for that algorithm comes back empty.
    return EVP_MD_fetch(nullptr, name, nullptr);
}

VerificationManager::Bytes verificationDigestOf(const EVP_MD* md, std::size_t length,
                                                const VerificationManager::Bytes& data) {
    VerificationManager::Bytes out(length, 0);
    unsigned int written = 0;
    // EVP_Digest builds and frees its own context per call; a failure or a length other than the
    // expected one yields empty bytes.
    if (md == nullptr || EVP_Digest(data.data(), data.size(), out.data(), &written, md, nullptr) != 1 ||
        written != length) {
        return {};
    }
    return out;
}

bool isRSA(const platform::security::SecKeyRef& key) {
    // A null key is not RSA, so it would fall through to kSecPaddingPKCS1 in paddingFor, though
    // verify rejects it before then.
    return key && key->keyType() == platform::security::kSecAttrKeyTypeRSA;
}

}  // namespace

std::shared_ptr<VerificationManager> VerificationManager::getInstance() {
    static const std::shared_ptr<VerificationManager> instance = std::make_shared<VerificationManager>();
    return instance;
}

VerificationManager::Bytes VerificationManager::getHash(const std::string& hashAlgo, const Bytes& data) {
    if (hashAlgo == "SHA1") return getSHA1(data);
    if (hashAlgo == "SHA256") return getSHA256(data);
    if (hashAlgo == "SHA384") return getSHA384(data);
    if (hashAlgo == "SHA512") return getSHA512(data);
    return {};
}

VerificationManager::Bytes VerificationManager::getSHA1(const Bytes& bytesData) {
    static const EVP_MD* md = fetchedVerificationDigest("SHA1");
    return verificationDigestOf(md, 20, bytesData);
}

VerificationManager::Bytes VerificationManager::getSHA256(const Bytes& bytesData) {
    static const EVP_MD* md = fetchedVerificationDigest("SHA256");
    return verificationDigestOf(md, 32, bytesData);
}

VerificationManager::Bytes VerificationManager::getSHA384(const Bytes& bytesData) {
    static const EVP_MD* md = fetchedVerificationDigest("SHA384");
    return verificationDigestOf(md, 48, bytesData);
}

VerificationManager::Bytes VerificationManager::getSHA512(const Bytes& bytesData) {
    static const EVP_MD* md = fetchedVerificationDigest("SHA512");
    return verificationDigestOf(md, 64, bytesData);
}

platform::security::SecPadding VerificationManager::paddingFor(const platform::security::SecKeyRef& publicKey,
                                                               const std::string& digestAlgorithm) {
    using namespace platform::security;
    // Matches the signing side's padding choice, but keys on the public key's actual type rather
    // than a type text.
    if (!isRSA(publicKey)) return kSecPaddingPKCS1;
    if (digestAlgorithm == "SHA256") return kSecPaddingPKCS1SHA256;
    if (digestAlgorithm == "SHA384") return kSecPaddingPKCS1SHA384;
    if (digestAlgorithm == "SHA512") return kSecPaddingPKCS1SHA512;
    return kSecPaddingPKCS1;
}

bool VerificationManager::verify(const Bytes& signature, const Bytes& digest, const platform::security::SecKeyRef& publicKey) {
    // Signing names the algorithm; here the digest's length tells it, which gives the same
    // padding for every digest the signing side can sign (SHA-1 digests go bare).
    const char* name = "";
    // A 20-byte SHA-1 digest, or any other length, leaves the name empty and so gets
    // kSecPaddingPKCS1 for an RSA key.
    switch (digest.size()) {
        case 32: name = "SHA256"; break;
        case 48: name = "SHA384"; break;
        case 64: name = "SHA512"; break;
        default: break;
    }
    return verify(signature, digest, publicKey, name);
}

bool VerificationManager::verify(const Bytes& signature, const Bytes& digest, const platform::security::SecKeyRef& publicKey,
                                 const std::string& digestAlgorithm) {
    // Empty input returns false without calling the platform; any non-success status, including
    // one for a malformed signature, also reads as false.
    if (!publicKey || digest.empty() || signature.empty()) return false;
    const auto status = platform::security::SecKeyRawVerify(publicKey, paddingFor(publicKey, digestAlgorithm), digest.data(),
                                                            digest.size(), signature.data(), signature.size());
    return status == platform::security::errSecSuccess;
}

}  // namespace keystead
