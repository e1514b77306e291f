// Key-pair generation and raw signatures.

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <cctype>

#include "platform/device/DeviceProfile.h"
#include "platform/localauth/Authenticator.h"
#include "platform/security/SecItem.h"
#include "platform/security/SecKey.h"
#include "platform/security/SecKeyImpl.h"

namespace platform::security {

using platform::foundation::Bytes;
using platform::foundation::Value;
using platform::localauth::Authenticator;

namespace {

// The key size of the parameters: a number, or a text of decimal digits; 0 when unusable.
int keySizeOf(const Value& v) {
    // Only whole numbers from 1 to 65536 pass: 256.0 gives 256, while 2.5, 0 and 70000 give 0. The
    // upper limit also keeps the int cast in range.
    if (v.isInt() || v.isDouble()) {
        double d = v.doubleValue();
        if (d <= 0 || d > 65536 || d != static_cast<double>(static_cast<int>(d))) return 0;
        return static_cast<int>(d);
    }
    if (v.isString()) {
        const std::string& s = v.string();
        // At most five characters, so std::stoi sees no more than 99999 and cannot throw: "0384"
        // gives 384, while "3e2", "-256" and "" give 0.
        if (s.empty() || s.size() > 5) return 0;
        for (char c : s)
            if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
        return std::stoi(s);
    }
    return 0;
}

// A member of the per-key dictionary, else of the parameters themselves.
Value keyAttribute(const Value& perKey, const Value& parameters, const std::string& name) {
    // Whether the per-key dictionary contains the name decides, so a member named there shadows
    // the same member at the top level.
    if (perKey.contains(name)) return perKey.get(name);
    return parameters.get(name);
}

// The caller has already checked bits. For EC, 256 and 384 pick their curves and any other value
// takes P-521, which only 521 reaches here. For RSA, bits is the modulus size. A failed
// EVP_PKEY_Q_keygen leaves the handle holding null.
ossl::PKey generate(bool ec, int bits) {
    if (ec) {
        const char* curve = bits == 256 ? "prime256v1" : bits == 384 ? "secp384r1" : "secp521r1";
        return ossl::PKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
    }
    return ossl::PKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits)));
}

// Builds the SecItemAdd dictionary for one half of a new pair. Class, type, size and permanence
// come from the key itself; label and tag come from the per-key dictionary first, then from the
// top level.
Value itemAttributes(const SecKeyRef& key, const Value& perKey, const Value& parameters, bool privateKey) {
    Value item;
    item.set(kSecClass, kSecClassKey);
    item.set(kSecAttrKeyClass, privateKey ? kSecAttrKeyClassPrivate : kSecAttrKeyClassPublic);
    item.set(kSecAttrKeyType, key->keyType());
    item.set(kSecAttrKeySizeInBits, key->sizeInBits());
    item.set(kSecAttrIsPermanent, true);
    // A label or tag that is nil in both places is left out of the item rather than stored as nil.
    for (const std::string& name : {kSecAttrLabel, kSecAttrApplicationTag}) {
        Value v = keyAttribute(perKey, parameters, name);
        if (!v.isNil()) item.set(name, v);
    }
    // A key made in the secure element is stored with the secure element's token ID, so later
    // lookups can tell it from a software key.
    if (key->isSecureElement()) item.set(kSecAttrTokenID, kSecAttrTokenIDSecureEnclave);
    // Only the private half carries the access control, and its protection class is copied into
    // kSecAttrAccessible. The public half stays unprotected.
    if (privateKey && key->accessControl()) {
        item.set(kSecAttrAccessControl, Value(key->accessControl()));
        item.set(kSecAttrAccessible, key->accessControl()->protection());
    }
    // The item holds the key object itself rather than its bytes.
    item.set(kSecValueRef, Value(key));
    return item;
}

// Maps the PKCS#1 paddings that name a hash to that hash. It returns null for kSecPaddingNone, for
// kSecPaddingPKCS1 and for unknown values, so configure then tries the remaining cases.
const EVP_MD* digestOfPadding(SecPadding padding) {
    switch (padding) {
        case kSecPaddingPKCS1SHA1: return EVP_sha1();
        case kSecPaddingPKCS1SHA256: return EVP_sha256();
        case kSecPaddingPKCS1SHA384: return EVP_sha384();
        case kSecPaddingPKCS1SHA512: return EVP_sha512();
        default: return nullptr;
    }
}

// Prepares a sign or verify context for the key and padding. The digest may be replaced by a
// zero-extended copy (no padding). errSecParam when the digest does not fit the padding.
OSStatus configure(EVP_PKEY_CTX* ctx, const SecKey& key, SecPadding padding, const std::uint8_t*& digest,
                   std::size_t& digestLength, Bytes& extended) {
    // EC keys return before any padding check, so any padding value, even an unknown one, is
    // accepted for ECDSA and the digest is used unchanged.
    if (key.keyType() != kSecAttrKeyTypeRSA) return errSecSuccess;  // ECDSA reads no padding
    // For RSA this is the modulus length in bytes, for example 256 for a 2048-bit key.
    const std::size_t modulus = static_cast<std::size_t>(EVP_PKEY_get_size(key.evpKey()));
    if (padding == kSecPaddingPKCS1) {
        // PKCS#1 v1.5 padding needs at least 11 bytes of overhead, so a 256-byte modulus accepts
        // at most 245 bytes of input here; 246 bytes give errSecParam.
        if (digestLength + 11 > modulus) return errSecParam;
        if (EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1) return errSecParam;
        return errSecSuccess;
    }
    if (const EVP_MD* md = digestOfPadding(padding)) {
        // With a named hash the input must be exactly that hash's size, for example 32 bytes for
        // SHA-256; OpenSSL then wraps it in the DigestInfo before padding.
        if (digestLength != static_cast<std::size_t>(EVP_MD_get_size(md))) return errSecParam;
        if (EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1 || EVP_PKEY_CTX_set_signature_md(ctx, md) != 1)
            return errSecParam;
        return errSecSuccess;
    }
    if (padding == kSecPaddingNone) {
        if (digestLength > modulus) return errSecParam;
        // Raw RSA needs input as long as the modulus, so the digest is left-padded with zeros: 20
        // bytes with a 256-byte modulus become 236 zero bytes followed by the 20 bytes.
        extended.assign(modulus - digestLength, 0);
        extended.insert(extended.end(), digest, digest + digestLength);
        // From here the caller's digest pointer points into extended, so extended must stay alive
        // until the sign or verify call; both callers declare it before calling configure.
        digest = extended.data();
        digestLength = extended.size();
        if (EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) != 1) return errSecParam;
        return errSecSuccess;
    }
    // Any other padding value is rejected for RSA keys.
    return errSecParam;
}

}  // namespace

namespace keys {
// Returns success without asking when no authentication is required. Otherwise it passes the
// stored prompt and two mode flags to the shared authenticator and returns that status unchanged.
OSStatus authenticateUse(const SecAccessControl& accessControl, const std::string& prompt) {
    if (!accessControl.requiresAuthentication()) return errSecSuccess;
    const auto flags = accessControl.flags();
    const bool presence = (flags & kSecAccessControlUserPresence) != 0;
    // User presence takes precedence. BiometryAny|DevicePasscode gives biometry only;
    // UserPresence|BiometryAny gives neither flag, which leaves the choice to the authenticator;
    // DevicePasscode alone gives passcode only.
    const bool biometryOnly = !presence && (flags & kSecAccessControlBiometryAny) != 0;
    const bool passcodeOnly = !presence && !biometryOnly && (flags & kSecAccessControlDevicePasscode) != 0;
    return Authenticator::shared().authenticateKeyUse(prompt, biometryOnly, passcodeOnly);
}
}  // namespace keys

OSStatus SecKeyGeneratePair(const Value& parameters, SecKeyRef* publicKey, SecKeyRef* privateKey) {
    // Both outputs are cleared first, so every early return leaves them null.
    if (publicKey) *publicKey = nullptr;
    if (privateKey) *privateKey = nullptr;
    if (!parameters.isDictionary()) return errSecParam;
    const Value& type = parameters.get(kSecAttrKeyType);
    if (!type.isString()) return errSecParam;
    // The type must be exactly the EC or the RSA constant; any other text, or a non-string, gives
    // errSecParam.
    const bool ec = type.string() == kSecAttrKeyTypeEC;
    if (!ec && type.string() != kSecAttrKeyTypeRSA) return errSecParam;
    // A missing or unusable size becomes 0, which the range checks below reject for both key
    // types.
    const int bits = keySizeOf(parameters.get(kSecAttrKeySizeInBits));

    const Value& token = parameters.get(kSecAttrTokenID);
    bool secureElement = false;
    // Checks run in this order: the token must be the secure element's, the device must have one
    // (otherwise errSecUnimplemented), and only EC P-256 keys may be made there.
    if (!token.isNil()) {
        if (!token.isString() || token.string() != kSecAttrTokenIDSecureEnclave) return errSecParam;
        if (!platform::device::DeviceProfile::current().secureElement()) return errSecUnimplemented;
        if (!ec || bits != 256) return errSecParam;
        secureElement = true;
    }
    // EC accepts exactly 256, 384 or 521 bits. RSA accepts multiples of 8 from 1024 to 4096, so
    // 2048 passes while 1000 and 2050 fail.
    if (ec && bits != 256 && bits != 384 && bits != 521) return errSecParam;
    if (!ec && (bits < 1024 || bits > 4096 || bits % 8 != 0)) return errSecParam;

    const Value& privateAttrs = parameters.get(kSecPrivateKeyAttrs);
    const Value& publicAttrs = parameters.get(kSecPublicKeyAttrs);
    // The per-key dictionaries are optional, but when present they must be dictionaries.
    if ((!privateAttrs.isNil() && !privateAttrs.isDictionary()) || (!publicAttrs.isNil() && !publicAttrs.isDictionary()))
        return errSecParam;
    // The access control is taken from the private-key dictionary, or else from the top level.
    Value access = keyAttribute(privateAttrs, parameters, kSecAttrAccessControl);
    std::shared_ptr<SecAccessControl> accessControl;
    if (!access.isNil()) {
        accessControl = access.objectAs<SecAccessControl>();
        // A value that is not an access-control object is rejected rather than ignored.
        if (!accessControl) return errSecParam;
        // Items of this protection class exist only while the device has a passcode.
        if (accessControl->protection() == kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly &&
            !platform::device::DeviceProfile::current().passcodeSet())
            return errSecNotAvailable;
    }

    // The access control is attached to the private key itself, so it is checked on use even if
    // the key is never stored. The public key is derived from it.
    SecKeyRef priv = keys::wrap(generate(ec, bits), SecKey::Class::Private, secureElement, accessControl);
    if (!priv) return errSecAllocate;
    SecKeyRef pub = SecKeyCopyPublicKey(priv);
    if (!pub) return errSecAllocate;

    // Each half decides its own permanence, so either half, both or neither may be stored.
    const bool privatePermanent = keyAttribute(privateAttrs, parameters, kSecAttrIsPermanent).boolValue();
    const bool publicPermanent = keyAttribute(publicAttrs, parameters, kSecAttrIsPermanent).boolValue();
    if (privatePermanent) {
        // The private half is stored first. If storing it fails, nothing has been stored and the
        // new keys are dropped.
        OSStatus status = SecItemAdd(itemAttributes(priv, privateAttrs, parameters, true), nullptr);
        if (status != errSecSuccess) return status;
    }
    if (publicPermanent) {
        OSStatus status = SecItemAdd(itemAttributes(pub, publicAttrs, parameters, false), nullptr);
        if (status != errSecSuccess) {
            // If storing the public half fails, the private item just added is deleted by its
            // reference, so no half-stored pair remains.
            if (privatePermanent) SecItemDelete(Value{{kSecClass, kSecClassKey}, {kSecValueRef, Value(priv)}});
            return status;
        }
    }
    // The outputs are set only after every requested store has succeeded.
    if (publicKey) *publicKey = pub;
    if (privateKey) *privateKey = priv;
    return errSecSuccess;
}

OSStatus SecKeyRawSign(const SecKeyRef& key, SecPadding padding, const std::uint8_t* digest, std::size_t digestLength,
                       std::uint8_t* signature, std::size_t* signatureLength) {
    // Signing needs a private key and a non-empty digest, as well as an output buffer and a
    // length.
    if (!key || !key->isPrivate() || !digest || digestLength == 0 || !signature || !signatureLength) return errSecParam;
    ossl::PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key->evpKey(), nullptr));
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1) return errSecParam;
    Bytes extended;
    if (OSStatus s = configure(ctx.get(), *key, padding, digest, digestLength, extended); s != errSecSuccess) return s;
    std::size_t needed = 0;
    // This first call, with no output buffer, asks OpenSSL for the largest signature size, so a
    // buffer that is too small is refused before any prompt.
    if (EVP_PKEY_sign(ctx.get(), nullptr, &needed, digest, digestLength) != 1) return errSecParam;
    if (*signatureLength < needed) return errSecParam;

    // A protected key asks its user before each use when the gate sits at signing.
    if (key->accessControl() && Authenticator::shared().authenticationPoint() ==
                                    Authenticator::AuthenticationPoint::Signing) {
        OSStatus status = keys::authenticateUse(*key->accessControl(), key->impl().prompt);
        if (status != errSecSuccess) return status;
    }

    // EVP_PKEY_sign reads the buffer capacity from written and replaces it with the actual length,
    // which for ECDSA can be shorter than needed.
    std::size_t written = *signatureLength;
    if (EVP_PKEY_sign(ctx.get(), signature, &written, digest, digestLength) != 1) return errSecParam;
    *signatureLength = written;
    return errSecSuccess;
}

OSStatus SecKeyRawVerify(const SecKeyRef& key, SecPadding padding, const std::uint8_t* digest, std::size_t digestLength,
                         const std::uint8_t* signature, std::size_t signatureLength) {
    // Unlike signing, verifying accepts a public or a private key.
    if (!key || !digest || digestLength == 0 || !signature || signatureLength == 0) return errSecParam;
    ossl::PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key->evpKey(), nullptr));
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return errSecParam;
    Bytes extended;
    if (OSStatus s = configure(ctx.get(), *key, padding, digest, digestLength, extended); s != errSecSuccess) return s;
    // Any result other than 1, including a malformed signature, is reported as errSecVerifyFailed
    // rather than errSecParam.
    if (EVP_PKEY_verify(ctx.get(), signature, signatureLength, digest, digestLength) != 1) return errSecVerifyFailed;
    return errSecSuccess;
}

}  // namespace platform::security
