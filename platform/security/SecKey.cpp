/*
 * Converts keys between byte forms and OpenSSL EVP_PKEY objects. Every key passes through
 * keys::wrap, which admits only RSA and EC on P-256, P-384 or P-521, and records the type, size,
 * class, token and access control in SecKey::Impl. SecKeyCreateWithData picks a decoder by type
 * and class: raw forms first (the uncompressed point, or PKCS#1), then DER forms through
 * KeyDecoder. SecKeyCopyExternalRepresentation produces the same raw forms in reverse, so an
 * exported keychain key can be imported again. Private material passes through buffers that are
 * cleared before they are freed.
 */
#include "platform/security/SecKey.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <cstring>

#include "platform/security/KeyDecoder.h"
#include "platform/security/SecKeyImpl.h"

namespace platform::security {

using platform::foundation::Bytes;

namespace {

// Curve names OpenSSL knows, by key size.
const char* curveName(int bits) {
    // Other sizes give null, which makes ecFromData fail.
    switch (bits) {
        case 256: return "prime256v1";
        case 384: return "secp384r1";
        case 521: return "secp521r1";
        default: return nullptr;
    }
}

// An uncompressed point is 1 + 2 × field width. 256 bits gives 32 bytes and a 65-byte point, 384
// bits gives 48 bytes and 97, and 521 bits gives 66 bytes and 133.
int curveBitsForPointLength(std::size_t len) {
    switch (len) {
        case 65: return 256;
        case 97: return 384;
        case 133: return 521;
        default: return 0;
    }
}

// The point is followed by a scalar of field width: 65+32=97, 97+48=145, 133+66=199. A length of
// 97 means P-256 here but P-384 for a public point, so the caller must choose the table by key
// class.
int curveBitsForPrivateLength(std::size_t len) {
    switch (len) {
        case 97: return 256;
        case 145: return 384;
        case 199: return 521;
        default: return 0;
    }
}

// Both the OpenSSL short names and the NIST names of the three curves are accepted. A group name
// that cannot be read, or does not fit the 64-byte buffer, counts as unsupported.
bool isSupportedCurve(EVP_PKEY* pkey) {
    char name[64] = {0};
    std::size_t len = 0;
    if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &len) != 1) return false;
    std::string n(name, len);
    return n == "prime256v1" || n == "P-256" || n == "secp384r1" || n == "P-384" || n == "secp521r1" || n == "P-521";
}

// An EC key from its point (and, for a private key, its scalar).
ossl::PKey ecFromData(int bits, const std::uint8_t* point, std::size_t pointLen, const std::uint8_t* scalar,
                      std::size_t scalarLen) {
    const char* curve = curveName(bits);
    if (!curve) return nullptr;
    ossl::ParamBld bld(OSSL_PARAM_BLD_new());
    if (!bld) return nullptr;
    // The BIGNUM is held until the function ends, so it still exists when the builder turns its
    // pushed values into parameters.
    ossl::Bn priv;
    if (OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point, pointLen) != 1)
        return nullptr;
    // The scalar is pushed only when one is given; its presence also selects a key pair rather
    // than a public key in EVP_PKEY_fromdata.
    if (scalar) {
        priv.reset(BN_bin2bn(scalar, static_cast<int>(scalarLen), nullptr));
        if (!priv || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()) != 1) return nullptr;
    }
    ossl::Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    ossl::PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    ossl::PKey key(raw);
    // The key is built before it is checked. A private key must pass the pairwise check (the
    // scalar matches the point), and a public key the public check (the point lies on the curve);
    // either failure gives null.
    ossl::PKeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check) return nullptr;
    int ok = scalar ? EVP_PKEY_pairwise_check(check.get()) : EVP_PKEY_public_check(check.get());
    if (ok != 1) return nullptr;
    return key;
}

// d2i_PublicKey advances p, so a key followed by trailing bytes is rejected. A failed decode
// returns the null key as it is.
ossl::PKey d2iPublic(int type, const Bytes& data) {
    const unsigned char* p = data.data();
    EVP_PKEY* raw = d2i_PublicKey(type, nullptr, &p, static_cast<long>(data.size()));
    ossl::PKey key(raw);
    if (key && p != data.data() + data.size()) return nullptr;
    return key;
}

ossl::PKey d2iPrivate(int type, const Bytes& data) {
    const unsigned char* p = data.data();
    EVP_PKEY* raw = d2i_PrivateKey(type, nullptr, &p, static_cast<long>(data.size()));
    ossl::PKey key(raw);
    if (key && p != data.data() + data.size()) return nullptr;
    return key;
}

}  // namespace

namespace keys {

// The single gate every SecKey passes. A null key, an EC key on another curve, or any algorithm
// but EC and RSA gives null, and the owned pkey is then freed on return. The size comes from
// OpenSSL, for example 256 for a P-256 key.
SecKeyRef wrap(ossl::PKey pkey, SecKey::Class keyClass, bool secureElement,
               std::shared_ptr<SecAccessControl> accessControl) {
    if (!pkey) return nullptr;
    auto impl = std::make_unique<SecKey::Impl>();
    int base = EVP_PKEY_get_base_id(pkey.get());
    if (base == EVP_PKEY_EC) {
        if (!isSupportedCurve(pkey.get())) return nullptr;
        impl->keyType = kSecAttrKeyTypeEC;
    } else if (base == EVP_PKEY_RSA) {
        impl->keyType = kSecAttrKeyTypeRSA;
    } else {
        return nullptr;
    }
    impl->bits = EVP_PKEY_get_bits(pkey.get());
    impl->pkey = std::move(pkey);
    impl->keyClass = keyClass;
    impl->secureElement = secureElement;
    impl->accessControl = std::move(accessControl);
    return std::make_shared<SecKey>(std::move(impl));
}

// SubjectPublicKeyInfo DER. It works for a private key as well, since its public half is encoded.
// It is empty when encoding fails.
Bytes publicKeyInfo(const SecKey& key) {
    unsigned char* out = nullptr;
    int len = i2d_PUBKEY(key.evpKey(), &out);
    if (len <= 0) return {};
    Bytes der(out, out + len);
    OPENSSL_free(out);
    return der;
}

// PKCS#8 DER, which is empty for a public key. The encoded buffer holds secret bytes, so
// OPENSSL_clear_free wipes it before freeing.
Bytes privateKeyInfo(const SecKey& key) {
    if (!key.isPrivate()) return {};
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key.evpKey());
    if (!info) return {};
    unsigned char* out = nullptr;
    int len = i2d_PKCS8_PRIV_KEY_INFO(info, &out);
    PKCS8_PRIV_KEY_INFO_free(info);
    if (len <= 0) return {};
    Bytes der(out, out + len);
    OPENSSL_clear_free(out, static_cast<std::size_t>(len));
    return der;
}

// The key type is passed so that KeyDecoder decodes the DER for the requested algorithm.
ossl::PKey privateFromPKCS8(const Bytes& der, const std::string& keyType) {
    return KeyDecoder::privateKeyInfo(der, keyType);
}

ossl::PKey publicFromInfo(const Bytes& der, const std::string& keyType) { return KeyDecoder::publicKeyInfo(der, keyType); }

}  // namespace keys

SecKey::SecKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SecKey::~SecKey() = default;

SecKey::Class SecKey::keyClass() const { return impl_->keyClass; }
const std::string& SecKey::keyType() const { return impl_->keyType; }
int SecKey::sizeInBits() const { return impl_->bits; }
bool SecKey::isSecureElement() const { return impl_->secureElement; }
std::shared_ptr<SecAccessControl> SecKey::accessControl() const { return impl_->accessControl; }
evp_pkey_st* SecKey::evpKey() const { return impl_->pkey.get(); }

// The algorithm and class are joined without a space, for example "<SecKeyRef algorithm: EC, key
// type: ECPrivate, block size: 256 bits, token: keychain>".
std::string SecKey::description() const {
    const bool ec = impl_->keyType == kSecAttrKeyTypeEC;
    std::string text = "<SecKeyRef algorithm: ";
    text += ec ? "EC" : "RSA";
    text += ", key type: ";
    text += ec ? "EC" : "RSA";
    text += isPrivate() ? "Private" : "Public";
    text += ", block size: " + std::to_string(impl_->bits) + " bits";
    text += ", token: ";
    text += impl_->secureElement ? "secure element" : "keychain";
    if (impl_->accessControl) text += ", access control: " + impl_->accessControl->description();
    text += ">";
    return text;
}

// A public key comes back as the same reference. A private key is reduced to its
// SubjectPublicKeyInfo and decoded again, which drops the private part. The new reference is made
// with only the public class given to wrap.
SecKeyRef SecKeyCopyPublicKey(const SecKeyRef& key) {
    if (!key) return nullptr;
    if (!key->isPrivate()) return key;
    Bytes info = keys::publicKeyInfo(*key);
    if (info.empty()) return nullptr;
    return keys::wrap(keys::publicFromInfo(info), SecKey::Class::Public);
}

std::optional<Bytes> SecKeyCopyExternalRepresentation(const SecKeyRef& key) {
    if (!key) return std::nullopt;
    EVP_PKEY* pkey = key->evpKey();
    const bool ec = key->keyType() == kSecAttrKeyTypeEC;
    if (!key->isPrivate()) {
        // The first call only asks for the length; the buffer is then filled and trimmed to the
        // length actually written.
        if (ec) {
            std::size_t len = 0;
            if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &len) != 1)
                return std::nullopt;
            Bytes point(len);
            if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(), len, &len) != 1)
                return std::nullopt;
            point.resize(len);
            return point;
        }
        // For RSA, i2d_PublicKey gives the PKCS#1 RSAPublicKey DER that the header describes.
        unsigned char* out = nullptr;
        int len = i2d_PublicKey(pkey, &out);
        if (len <= 0) return std::nullopt;
        Bytes der(out, out + len);
        OPENSSL_free(out);
        return der;
    }
    // Keys of the secure element never leave it.
    if (key->isSecureElement()) return std::nullopt;
    // The point comes from the key's public half, and the scalar follows it, padded to field
    // width. For P-521 the width is (521+7)/8 = 66, so the output is 133 + 66 = 199 bytes, a
    // length that SecKeyCreateWithData accepts again.
    if (ec) {
        auto pub = SecKeyCopyExternalRepresentation(SecKeyCopyPublicKey(key));
        BIGNUM* raw = nullptr;
        if (!pub || EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) return std::nullopt;
        // Bn takes ownership of the BIGNUM that OpenSSL allocated for the private scalar.
        ossl::Bn d(raw);
        const int width = (key->sizeInBits() + 7) / 8;
        Bytes out = *pub;
        std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(width));
        // BN_bn2binpad fills leading zeros up to the width, so a short scalar still occupies
        // exactly width bytes.
        if (BN_bn2binpad(d.get(), out.data() + at, width) != width) return std::nullopt;
        return out;
    }
    // The RSA private DER is also secret, so its buffer is cleared before it is freed.
    unsigned char* out = nullptr;
    int len = i2d_PrivateKey(pkey, &out);
    if (len <= 0) return std::nullopt;
    Bytes der(out, out + len);
    OPENSSL_clear_free(out, static_cast<std::size_t>(len));
    return der;
}

SecKeyRef SecKeyCreateWithData(const Bytes& data, const std::string& keyType, SecKey::Class keyClass) {
    // Rejecting empty data here keeps the later data[0] reads in bounds.
    if (data.empty()) return nullptr;
    ossl::PKey pkey;
    if (keyType == kSecAttrKeyTypeEC) {
        if (keyClass == SecKey::Class::Public) {
            // The raw point is used only when the length matches a curve and the first byte is
            // 0x04. For example, 65 bytes beginning 0x04 are read as P-256, while 65 bytes
            // beginning otherwise go to the DER decoder.
            if (int bits = curveBitsForPointLength(data.size()); bits && data[0] == 0x04)
                pkey = ecFromData(bits, data.data(), data.size(), nullptr, 0);
            else
                pkey = keys::publicFromInfo(data, keyType);
        } else {
            if (int bits = curveBitsForPrivateLength(data.size()); bits && data[0] == 0x04) {
                // For P-384 the width is 48 and pointLen is 97, so the scalar is bytes 97 to 144
                // of the 145-byte input.
                const std::size_t width = static_cast<std::size_t>((bits + 7) / 8);
                const std::size_t pointLen = 1 + 2 * width;
                pkey = ecFromData(bits, data.data(), pointLen, data.data() + pointLen, width);
            } else {
                pkey = keys::privateFromPKCS8(data, keyType);
            }
        }
        // The DER paths can yield a key of another algorithm, so a decoded key of the wrong
        // algorithm is refused here. A null pkey falls through to wrap, which returns null.
        if (pkey && EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_EC) return nullptr;
    } else if (keyType == kSecAttrKeyTypeRSA) {
        if (keyClass == SecKey::Class::Public) {
            // PKCS#1 is tried first, then SubjectPublicKeyInfo. The private branch below mirrors
            // this with PKCS#1 and then PKCS#8.
            pkey = d2iPublic(EVP_PKEY_RSA, data);
            if (!pkey) pkey = keys::publicFromInfo(data, keyType);
        } else {
            pkey = d2iPrivate(EVP_PKEY_RSA, data);
            if (!pkey) pkey = keys::privateFromPKCS8(data, keyType);
        }
        if (pkey && EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_RSA) return nullptr;
    } else {
        return nullptr;
    }
    // wrap performs the last check, rejecting EC keys on curves other than the three supported
    // ones.
    return keys::wrap(std::move(pkey), keyClass);
}

// The text comes entirely from the Value's own description.
std::string CFCopyDescription(const platform::foundation::Value& object) { return object.description(); }

}  // namespace platform::security
