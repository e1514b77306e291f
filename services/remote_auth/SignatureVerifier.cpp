/*
 * Hashes text by a named algorithm and checks a signature over an already computed digest with a
 * DER-encoded public key. The four algorithm names map to OpenSSL digests, and an unknown name
 * gives no result, so a caller can hash with digest() and pass that result to verify(). RSA and EC
 * keys are checked; any other key type is refused.
 */
#include "services/remote_auth/SignatureVerifier.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "platform/foundation/OpenSSLHandles.h"

namespace services::remote_auth {

using platform::foundation::Bytes;

namespace {
// Only these four exact names are known; any other name gives nullptr, so digest() returns
// nothing.
const EVP_MD* mdFor(const std::string& algorithm) {
    if (algorithm == "SHA1") return EVP_sha1();
    if (algorithm == "SHA256") return EVP_sha256();
    if (algorithm == "SHA384") return EVP_sha384();
    if (algorithm == "SHA512") return EVP_sha512();
    return nullptr;
}
}  // namespace

std::optional<Bytes> SignatureVerifier::digest(const std::string& algorithm, const std::string& data) {
    const EVP_MD* md = mdFor(algorithm);
    if (!md) return std::nullopt;
    // Sized for the largest digest, then cut to the length written, for example 32 bytes for
    // SHA256.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1) return std::nullopt;
    out.resize(len);
    return out;
}

bool SignatureVerifier::verify(const Bytes& publicKey, const std::string& algorithm, const Bytes& digest,
                               const Bytes& signature) {
    const unsigned char* p = publicKey.data();
    platform::ossl::PKey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(publicKey.size())));
    if (!key || signature.empty() || digest.empty()) return false;
    platform::ossl::PKeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return false;
    int type = EVP_PKEY_get_base_id(key.get());
    // RSA uses PKCS#1 v1.5 padding, while EC keys need no settings on the context.
    if (type == EVP_PKEY_RSA) {
        if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) return false;
        if (algorithm == "SHA256" || algorithm == "SHA384" || algorithm == "SHA512") {
            if (EVP_PKEY_CTX_set_signature_md(ctx.get(), mdFor(algorithm)) != 1) return false;
        }
    } else if (type != EVP_PKEY_EC) {
        return false;
    }
    // The digest is verified as given and is not hashed again.
    return EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(), digest.size()) == 1;
}

}  // namespace services::remote_auth
