/*
 * Supplies key pairs and OpenSSL-side helpers to the certificate tests. testKey generates each
 * configuration's pair once through SecKeyGeneratePair and keeps it in a static map behind a
 * mutex, so later tests using the same name get the same pair. The other helpers rebuild public
 * keys from raw bytes with OpenSSL alone, serialize keys and certificates to DER or PEM, make a
 * self-signed P-256 certificate, and handle files and hex text.
 */
#include "CertificateManagerTestKeys.h"

#include <cctype>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "platform/device/DeviceProfile.h"
#include "platform/security/SecurityTypes.h"

namespace certificate_test {

namespace sec = platform::security;
using platform::foundation::Value;

const std::vector<KeyConfig>& allKeyConfigs() {
    // The order matters: tests pick EC256 as index 0 and RSA2048 as index 5.
    static const std::vector<KeyConfig> configs = {
        {"EC256", false, 256, false},   {"EC384", false, 384, false},  {"EC521", false, 521, false},
        {"EC256_SecureElement", false, 256, true},
        {"RSA1024", true, 1024, false}, {"RSA2048", true, 2048, false}, {"RSA3072", true, 3072, false},
        {"RSA4096", true, 4096, false},
    };
    return configs;
}

const TestKey& testKey(const KeyConfig& config) {
    static std::mutex mutex;
    static std::map<std::string, TestKey> keys;
    // The secure element is switched on before the lock on every call, even when the pair is
    // already cached.
    if (config.secureElement) platform::device::DeviceProfile::current().setSecureElement(true);
    std::lock_guard<std::mutex> lock(mutex);
    auto found = keys.find(config.name);
    if (found != keys.end()) return found->second;

    Value parameters;
    parameters.set(sec::kSecAttrKeyType, config.rsa ? sec::kSecAttrKeyTypeRSA : sec::kSecAttrKeyTypeEC);
    parameters.set(sec::kSecAttrKeySizeInBits, config.bits);
    if (config.secureElement) parameters.set(sec::kSecAttrTokenID, sec::kSecAttrTokenIDSecureEnclave);
    TestKey key;
    const sec::OSStatus status = sec::SecKeyGeneratePair(parameters, &key.publicKey, &key.privateKey);
    if (status != sec::errSecSuccess || !key.publicKey || !key.privateKey) {
        // A failed generation records a test failure and returns a shared empty key; it is not
        // cached, so a later call tries again.
        ADD_FAILURE_AT(__FILE__, __LINE__);
        static TestKey none;
        return none;
    }
    // If the export fails, publicRaw stays empty.
    key.publicRaw = sec::SecKeyCopyExternalRepresentation(key.publicKey).value_or(Bytes{});
    // std::map nodes do not move, so the returned reference stays valid as other configurations
    // are added.
    return keys.emplace(config.name, std::move(key)).first->second;
}

EvpKey opensslPublicKeyFromRaw(const Bytes& raw, bool rsa) {
    if (rsa) {
        const unsigned char* p = raw.data();
        // The RSA path parses the raw bytes as PKCS#1 RSAPublicKey DER.
        return EvpKey(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(raw.size())));
    }
    // The raw length picks the curve: 65 bytes give prime256v1, 97 give secp384r1, 133 give
    // secp521r1, and any other length gives a null key.
    const char* group = raw.size() == 65 ? "prime256v1" : raw.size() == 97 ? "secp384r1" : raw.size() == 133 ? "secp521r1" : nullptr;
    if (!group) return nullptr;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(group), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<unsigned char*>(raw.data()), raw.size()),
        OSSL_PARAM_construct_end(),
    };
    platform::ossl::PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) <= 0)
        return nullptr;
    return EvpKey(key);
}

Bytes opensslSpki(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    // i2d_PUBKEY allocates the DER buffer, which is copied out and then freed; a non-positive
    // length gives empty bytes.
    const int length = i2d_PUBKEY(key, &der);
    if (length <= 0) return {};
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
}

namespace {
std::string bioText(BIO* bio) {
    char* data = nullptr;
    // The memory BIO's data is not NUL-terminated, so the returned length bounds the string.
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}
}  // namespace

std::string opensslSpkiPem(EVP_PKEY* key) {
    platform::ossl::Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) return {};
    return bioText(bio.get());
}

bool writePrivateKeyPem(EVP_PKEY* key, const std::string& path) {
    platform::ossl::Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return false;
    // Created empty and owner-only before the key goes in.
    if (!writeFile(path, std::string())) return false;
    std::error_code ec;
    // The permissions are replaced with owner read and write before any key text is written; any
    // error returns false and leaves the file empty.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    return !ec && writeFile(path, bioText(bio.get()));
}

X509Ptr makeSelfSignedCertificate(const std::string& commonName, EvpKey* keyOut) {
    // A new key is generated on every call, so each certificate has its own key; keyOut, when
    // given, receives it.
    EvpKey key(EVP_EC_gen("prime256v1"));
    X509Ptr cert(X509_new());
    if (!key || !cert) return nullptr;
    // The version value 2 denotes an X.509 v3 certificate.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    ASN1_TIME_set(X509_getm_notBefore(cert.get()), 1577836800);  // 2020-01-01
    ASN1_TIME_set(X509_getm_notAfter(cert.get()), 2051222400);   // 2035-01-01
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // The issuer is the subject name itself, as the certificate signs itself with its own key.
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return nullptr;
    if (keyOut) *keyOut = std::move(key);
    return cert;
}

Bytes certificateDer(X509* cert) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert, &der);
    if (length <= 0) return {};
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Bytes fromHex(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
    Bytes out;
    // Digits are read in pairs; a final unpaired digit is ignored.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        // The high nibble comes first and the digits are uppercase: 0x3C gives "3C".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace certificate_test
