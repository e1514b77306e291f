/*
 * Helpers for the signing tests: hex and text conversion, binary file I/O, loading Wycheproof JSON
 * vectors and generating key pairs with the platform security API. The OpenSSL helpers give views
 * that are independent of the library under test. They turn a platform key's exported form into an
 * EVP key and then PEM, convert PKCS#8 to PKCS#1 DER and compute digests. OpenSSL objects are held
 * in platform::ossl handle wrappers, while raw DER buffers from i2d calls are released with
 * OPENSSL_free.
 */
#pragma once

// Helpers shared by the key library's signing and verification tests.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/foundation/Value.h"
#include "platform/security/SecKey.h"
#include "platform/foundation/OpenSSLHandles.h"

namespace keystead_test {

using Bytes = std::vector<std::uint8_t>;
namespace sec = platform::security;

// Reads two characters at a time, so an odd final character is ignored; for example, "abc" gives
// the single byte 0xab.
inline Bytes fromHex(const std::string& hex) {
    Bytes out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Lowercase output with the high nibble first, so {0xAB} becomes "ab". This matches the lowercase
// expected strings in the tests.
inline std::string toHex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline nlohmann::json loadVectors(const std::string& file) {
    // The file is resolved under the source tree given by ORVELLA_SOURCE_DIR. A missing file
    // throws with its name instead of producing an empty JSON value.
    std::ifstream in(std::string(ORVELLA_SOURCE_DIR) + "/tests/data/wycheproof/" + file);
    if (!in) throw std::runtime_error("missing test vectors " + file);
    return nlohmann::json::parse(in);
}

// Truncates any existing file. Binary mode writes the bytes unchanged.
inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct KeyPair {
    sec::SecKeyRef publicKey;
    sec::SecKeyRef privateKey;
};

// A key pair outside the keychain, without access control: it signs without asking anyone.
inline KeyPair makeKeyPair(const std::string& keyType, int bits) {
    platform::foundation::Value parameters;
    parameters.set(sec::kSecAttrKeyType, keyType);
    parameters.set(sec::kSecAttrKeySizeInBits, bits);
    KeyPair pair;
    if (sec::SecKeyGeneratePair(parameters, &pair.publicKey, &pair.privateKey) != sec::errSecSuccess) return {};
    return pair;
}

using Pkey = platform::ossl::PKey;

// An OpenSSL key from a public key's external representation (EC point or PKCS#1 DER).
inline Pkey opensslPublicKey(const Bytes& external, bool rsa) {
    if (rsa) {
        const unsigned char* p = external.data();
        return Pkey(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(external.size())));
    }
    // The curve is chosen from the length of the uncompressed point: 65 bytes is 1 + 2*32 for
    // P-256, 97 is for P-384, and any other length is treated as P-521.
    const char* group = external.size() == 65 ? "prime256v1" : external.size() == 97 ? "secp384r1" : "secp521r1";
    platform::ossl::ParamBld bld(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
    OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, external.data(), external.size());
    platform::ossl::Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    platform::ossl::PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    // A null key is returned if the context cannot be made or the import fails.
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return nullptr;
    }
    return Pkey(key);
}

// The PEM SubjectPublicKeyInfo of an exported public key, made with OpenSSL alone.
inline std::string publicKeyPem(const sec::SecKeyRef& publicKey) {
    auto external = sec::SecKeyCopyExternalRepresentation(publicKey);
    if (!external) return {};
    Pkey key = opensslPublicKey(*external, publicKey->keyType() == sec::kSecAttrKeyTypeRSA);
    if (!key) return {};
    // Round trip through the DER of the SubjectPublicKeyInfo.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key.get(), &der);
    if (length <= 0) return {};
    const unsigned char* p = der;
    Pkey reread(d2i_PUBKEY(nullptr, &p, length));
    OPENSSL_free(der);
    platform::ossl::Bio bio(BIO_new(BIO_s_mem()));
    if (!reread || PEM_write_bio_PUBKEY(bio.get(), reread.get()) != 1) return {};
    char* data = nullptr;
    // The memory BIO's data is not NUL-terminated, so the string is built from the returned size.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// PKCS#1 RSAPrivateKey DER of a PKCS#8 private key.
inline Bytes pkcs1PrivateKey(const Bytes& pkcs8) {
    const unsigned char* p = pkcs8.data();
    // d2i_AutoPrivateKey detects the key type from the DER. For an RSA key, i2d_PrivateKey then
    // writes the PKCS#1 RSAPrivateKey form.
    Pkey key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(pkcs8.size())));
    if (!key) return {};
    unsigned char* der = nullptr;
    const int length = i2d_PrivateKey(key.get(), &der);
    if (length <= 0) return {};
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
}

// The DER DigestInfo prefix of a hash (RFC 8017, section 9.2, note 1).
inline Bytes digestInfoPrefix(const std::string& sha) {
    // Names use the hyphenated spelling of the vector files. An unknown name gives an empty
    // prefix.
    if (sha == "SHA-1") return fromHex("3021300906052b0e03021a05000414");
    if (sha == "SHA-224") return fromHex("302d300d06096086480165030402040500041c");
    if (sha == "SHA-256") return fromHex("3031300d060960864801650304020105000420");
    if (sha == "SHA-384") return fromHex("3041300d060960864801650304020205000430");
    if (sha == "SHA-512") return fromHex("3051300d060960864801650304020305000440");
    return {};
}

// A digest computed with OpenSSL directly (independent of the library's digests).
inline Bytes opensslDigest(const std::string& sha, const Bytes& data) {
    std::string name = sha;
    // Removes the hyphens so that the vector spelling becomes a name EVP_MD_fetch accepts.
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());  // "SHA-256" -> "SHA256"
    EVP_MD* md = EVP_MD_fetch(nullptr, name.c_str(), nullptr);
    if (!md) return {};
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int written = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &written, md, nullptr);
    EVP_MD_free(md);
    // Trimmed to the count EVP_Digest reports, in case it wrote fewer bytes than the size the
    // algorithm advertises.
    out.resize(written);
    return out;
}

}  // namespace keystead_test
