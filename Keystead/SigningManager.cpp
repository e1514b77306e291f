/*
 * Computes SHA digests through OpenSSL and signs a prepared digest with the platform's raw signing
 * call. Each digest method fetches its EVP_MD once into a function-local static and hashes through
 * a per-thread context. Signing takes the key, digest, key type and algorithm name from a
 * SigningRequest and derives the padding from the last two. Failures surface as empty bytes or a
 * non-zero status.
 */
#include "Keystead/SigningManager.h"

#include <array>
#include <memory>
#include <mutex>

#include <openssl/evp.h>

#include "platform/foundation/OpenSSLHandles.h"
#include "platform/security/SecKey.h"

namespace keystead {

namespace {

// The message digest of an algorithm, fetched once and kept for the process.
const EVP_MD* fetchedDigest(const char* name) {
    // A null library context fetches from the default providers; a failed fetch returns null,
    // which digestOf turns into an empty digest.
    return EVP_MD_fetch(nullptr, name, nullptr);
}

// A digest context per thread, initialised afresh for every digest: a short message then costs
// little more than its hashing (EVP_Digest makes and frees a context per call).
EVP_MD_CTX* threadDigestContext() {
    thread_local platform::ossl::MdCtx context(EVP_MD_CTX_new());
    return context.get();
}

SigningManager::Bytes digestOf(const EVP_MD* md, std::size_t length, const SigningManager::Bytes& data) {
    EVP_MD_CTX* ctx = threadDigestContext();
    // EVP_DigestInit_ex2 resets the reused context, so state left by an earlier digest on this
    // thread does not carry into this one; any failing step yields empty bytes.
    if (md == nullptr || ctx == nullptr || EVP_DigestInit_ex2(ctx, md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx, data.data(), data.size()) != 1) {
        return {};
    }
    SigningManager::Bytes out(length);
    unsigned int written = 0;
    // The length check rejects a fetched digest whose size differs from the fixed one the caller
    // expects, e.g. 32 for SHA256.
    if (EVP_DigestFinal_ex(ctx, out.data(), &written) != 1 || written != length) return {};
    return out;
}

}  // namespace

std::shared_ptr<SigningManager> SigningManager::getInstance() {
    static const std::shared_ptr<SigningManager> instance = std::make_shared<SigningManager>();
    return instance;
}

SigningManager::Bytes SigningManager::getHashWithHashAlgo(const std::string& hashAlgo, const Bytes& data) {
    if (hashAlgo == "SHA1") return getSHA1WithBytesData(data);
    if (hashAlgo == "SHA256") return getSHA256WithBytesData(data);
    if (hashAlgo == "SHA384") return getSHA384WithBytesData(data);
    if (hashAlgo == "SHA512") return getSHA512WithBytesData(data);
    return {};  // an unknown name gives no digest, so nothing can be signed over it
}

SigningManager::Bytes SigningManager::getSHA1WithBytesData(const Bytes& data) {
    static const EVP_MD* md = fetchedDigest("SHA1");
    return digestOf(md, 20, data);
}

SigningManager::Bytes SigningManager::getSHA256WithBytesData(const Bytes& data) {
    static const EVP_MD* md = fetchedDigest("SHA256");
    return digestOf(md, 32, data);
}

SigningManager::Bytes SigningManager::getSHA384WithBytesData(const Bytes& data) {
    static const EVP_MD* md = fetchedDigest("SHA384");
    return digestOf(md, 48, data);
}

SigningManager::Bytes SigningManager::getSHA512WithBytesData(const Bytes& data) {
    static const EVP_MD* md = fetchedDigest("SHA512");
    return digestOf(md, 64, data);
}

std::shared_ptr<SignedResponse> SigningManager::signDataWithASigningRequest(const std::shared_ptr<SigningRequest>& request) {
    auto response = std::make_shared<SignedResponse>();
    if (!request) {
        response->setSignedDataWithSData({});
        response->setStatusWithS(platform::security::errSecParam);
        return response;
    }
    // 512 bytes hold an RSA-4096 signature; 256 bytes any EC signature (and RSA up to 2048).
    std::array<std::uint8_t, 512> buffer{};
    // signatureLength starts as the capacity offered to SecKeyRawSign and comes back as the bytes
    // written; an EC key or an empty key type offers 256 of the 512 bytes.
    std::size_t signatureLength = request->getKeyType() == "RSA" ? 512 : 256;
    const platform::security::SecPadding padding = getPaddingWithASigningRequest(request);
    const platform::security::SecKeyRef key = request->getPrivateKey();
    const Bytes digest = request->getDigest();

    platform::security::OSStatus status = platform::security::errSecParam;
    // A null key or an empty digest, for instance one from an unknown hash name, skips the
    // platform call and keeps errSecParam.
    if (key && !digest.empty()) {
        status = platform::security::SecKeyRawSign(key, padding, digest.data(), digest.size(), buffer.data(),
                                                   &signatureLength);
    }
    Bytes result;
    // Bytes are copied only on success, so a failed signature leaves the data empty while the
    // status carries the platform's code.
    if (status == platform::security::errSecSuccess) result.assign(buffer.begin(), buffer.begin() + signatureLength);
    response->setSignedDataWithSData(std::move(result));
    response->setStatusWithS(status);
    return response;
}

platform::security::SecPadding SigningManager::getPaddingWithASigningRequest(const std::shared_ptr<SigningRequest>& request) {
    using namespace platform::security;
    if (!request || request->getKeyType() != "RSA") return kSecPaddingPKCS1;
    const std::string name = request->getDigestAlgorithm();
    if (name == "SHA256") return kSecPaddingPKCS1SHA256;
    if (name == "SHA384") return kSecPaddingPKCS1SHA384;
    if (name == "SHA512") return kSecPaddingPKCS1SHA512;
    return kSecPaddingPKCS1;
}

}  // namespace keystead
