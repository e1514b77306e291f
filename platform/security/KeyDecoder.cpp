#include "platform/security/KeyDecoder.h"

#include <mutex>

#include <openssl/decoder.h>

#include "platform/security/SecurityTypes.h"

namespace platform::security {

using platform::foundation::Bytes;

namespace {

// One decoder set up for one structure and key type, used by one caller at a time. The decoder
// hands each key it makes to `decoded`, which the caller empties before and takes after.
class TypedDecoder {
public:
    TypedDecoder(const char* structure, const char* keyType, int selection)
        : structure_(structure), keyType_(keyType), selection_(selection) {}
    ~TypedDecoder() { OSSL_DECODER_CTX_free(ctx_); }
    TypedDecoder(const TypedDecoder&) = delete;
    TypedDecoder& operator=(const TypedDecoder&) = delete;

    ossl::PKey decode(const Bytes& der) {
        std::lock_guard lock(mutex_);
        if (!ctx_) {
            ctx_ = OSSL_DECODER_CTX_new_for_pkey(&decoded_, "DER", structure_, keyType_, selection_, nullptr, nullptr);
            if (!ctx_ || OSSL_DECODER_CTX_get_num_decoders(ctx_) == 0) {
                OSSL_DECODER_CTX_free(ctx_);
                ctx_ = nullptr;
                return nullptr;
            }
        }
        decoded_ = nullptr;
        const unsigned char* data = der.data();
        std::size_t left = der.size();
        const bool ok = OSSL_DECODER_from_data(ctx_, &data, &left) == 1;
        ossl::PKey key(decoded_);
        decoded_ = nullptr;
        if (!ok) {
            // Nothing is known of what a refused input left behind: the next key gets a new one.
            OSSL_DECODER_CTX_free(ctx_);
            ctx_ = nullptr;
            return nullptr;
        }
        if (left != 0) return nullptr;
        return key;
    }

private:
    const char* structure_;
    const char* keyType_;
    int selection_;
    std::mutex mutex_;
    OSSL_DECODER_CTX* ctx_ = nullptr;
    EVP_PKEY* decoded_ = nullptr;
};

// The decoders of the kinds the keychain stores, for the life of the process.
TypedDecoder* decoderFor(bool privateKey, const std::string& keyType) {
    static auto* ecPrivate = new TypedDecoder("PrivateKeyInfo", "EC", EVP_PKEY_KEYPAIR);
    static auto* rsaPrivate = new TypedDecoder("PrivateKeyInfo", "RSA", EVP_PKEY_KEYPAIR);
    static auto* ecPublic = new TypedDecoder("SubjectPublicKeyInfo", "EC", EVP_PKEY_PUBLIC_KEY);
    static auto* rsaPublic = new TypedDecoder("SubjectPublicKeyInfo", "RSA", EVP_PKEY_PUBLIC_KEY);
    if (keyType == kSecAttrKeyTypeEC) return privateKey ? ecPrivate : ecPublic;
    if (keyType == kSecAttrKeyTypeRSA) return privateKey ? rsaPrivate : rsaPublic;
    return nullptr;
}

// The whole input is one key, or nothing.
ossl::PKey whole(EVP_PKEY* key, const unsigned char* end, const unsigned char* expected) {
    ossl::PKey owned(key);
    if (owned && end != expected) return nullptr;
    return owned;
}

}  // namespace

ossl::PKey KeyDecoder::privateKeyInfo(const Bytes& der, const std::string& keyType) {
    if (der.empty()) return nullptr;
    if (TypedDecoder* typed = decoderFor(true, keyType))
        if (ossl::PKey key = typed->decode(der)) return key;
    const unsigned char* p = der.data();
    EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
    return whole(key, p, der.data() + der.size());
}

ossl::PKey KeyDecoder::publicKeyInfo(const Bytes& der, const std::string& keyType) {
    if (der.empty()) return nullptr;
    if (TypedDecoder* typed = decoderFor(false, keyType))
        if (ossl::PKey key = typed->decode(der)) return key;
    const unsigned char* p = der.data();
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    return whole(key, p, der.data() + der.size());
}

}  // namespace platform::security
