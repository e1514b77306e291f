/*
 * Helpers for the signing tests: digests by algorithm name, raw file I/O for the openssl command,
 * PEM text of a platform public key rebuilt with OpenSSL alone, in-memory key pairs and hex text.
 * They share no state; digestOf, publicKeyPEM and ephemeralKey throw std::runtime_error when their
 * digest or key call fails.
 */
#include "SecurityTestSupport.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "platform/security/SecurityTypes.h"
#include "platform/foundation/OpenSSLHandles.h"

namespace security_test {

using namespace platform::security;
using platform::foundation::Value;

Bytes digestOf(const char* algorithm, const std::string& message) {
    // Sized for the largest digest, then cut to the length actually written, e.g. 32 bytes for
    // SHA256.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    if (EVP_Digest(message.data(), message.size(), out.data(), &len, EVP_get_digestbyname(algorithm), nullptr) != 1)
        throw std::runtime_error("digest");
    out.resize(len);
    return out;
}

std::string writeFile(const std::string& dir, const std::string& name, const Bytes& bytes) {
    // An existing file of the same name is truncated, so tests can rewrite digest.bin and sig.bin
    // on every case.
    std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string publicKeyPEM(const Bytes& external, bool ec) {
    EVP_PKEY* key = nullptr;
    if (ec) {
        // The curve is chosen from the uncompressed point's length, 1 + 2 * field bytes: 65 for a
        // 32-byte field, 97 for 48 bytes, and any other length falls to secp521r1.
        const char* group = external.size() == 65 ? "prime256v1" : external.size() == 97 ? "secp384r1" : "secp521r1";
        platform::ossl::ParamBld bld(OSSL_PARAM_BLD_new());
        OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, external.data(), external.size());
        platform::ossl::Params params(OSSL_PARAM_BLD_to_param(bld.get()));
        platform::ossl::PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
        if (EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
            EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
            throw std::runtime_error("EC public key");
    } else {
        const unsigned char* p = external.data();
        // The RSA external form is DER PKCS#1 RSAPublicKey, parsed here straight into an EVP_PKEY.
        key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(external.size()));
        if (!key) throw std::runtime_error("RSA public key");
    }
    platform::ossl::PKey owned(key);
    platform::ossl::Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(bio.get(), key);
    char* data = nullptr;
    // The memory BIO's data is not NUL-terminated, so the string is built from the returned
    // length.
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

SecKeyRef ephemeralKey(const std::string& keyType, int bits, SecKeyRef* publicKey) {
    SecKeyRef pub, priv;
    OSStatus status = SecKeyGeneratePair(Value{{kSecAttrKeyType, keyType}, {kSecAttrKeySizeInBits, bits}}, &pub, &priv);
    if (status != errSecSuccess) throw std::runtime_error("generate: " + std::to_string(status));
    if (publicKey) *publicKey = pub;
    return priv;
}

std::string hex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Each byte becomes two lowercase digits, high nibble first: 0x3a gives "3a".
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace security_test
