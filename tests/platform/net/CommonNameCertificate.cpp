/*
 * Builds certificate fixtures with OpenSSL for the network tests.
 * replaceServerCertificateWithCommonNameOnly reads the intermediate certificate, the root
 * certificate and the intermediate key named by a PkiFiles set. It makes a fresh P-256 key, issues
 * a certificate for that key signed by the intermediate, and writes over the server key file and
 * the server chain file. certificateDer returns the first certificate of a PEM file as DER bytes.
 * Both functions read certificates through readCertificate.
 */
#include "CommonNameCertificate.h"

#include <openssl/pem.h>

#include "platform/foundation/OpenSSLHandles.h"

namespace orvella::testing {

namespace ossl = platform::ossl;

namespace {

ossl::X509Ptr readCertificate(const std::string& path) {
    ossl::Bio bio(BIO_new_file(path.c_str(), "rb"));
    // A file that cannot be opened and a file that does not parse both give an empty handle. Only
    // the first PEM certificate is read.
    return ossl::X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

ossl::PKey readKey(const std::string& path) {
    ossl::Bio bio(BIO_new_file(path.c_str(), "rb"));
    return ossl::PKey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

}  // namespace

bool replaceServerCertificateWithCommonNameOnly(const services::pki::PkiFiles& files, const std::string& commonName) {
    ossl::X509Ptr issuer = readCertificate(files.intermediateCertificate);
    ossl::X509Ptr root = readCertificate(files.rootCertificate);
    ossl::PKey issuerKey = readKey(files.intermediateKey);
    ossl::PKey key(EVP_EC_gen("P-256"));
    ossl::X509Ptr cert(X509_new());
    // Any failed read or creation returns before either output file is opened, so the existing
    // server files stay as they were.
    if (!issuer || !root || !issuerKey || !key || !cert) return false;
    // The version field counts from zero, so 2 marks an X.509 v3 certificate.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 4242);
    // A length of -1 takes the string up to its terminating NUL. No extensions are added anywhere,
    // so the certificate has no subject alternative name.
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer.get()));
    // Validity starts one hour back, so a check made right after creation does not find it not yet
    // valid. It ends 30 × 86400 = 2,592,000 seconds ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 86400);
    X509_set_pubkey(cert.get(), key.get());
    if (X509_sign(cert.get(), issuerKey.get(), EVP_sha256()) <= 0) return false;
    // Opening with "wb" truncates, so the old files are replaced only after signing has succeeded.
    ossl::Bio keyOut(BIO_new_file(files.serverKey.c_str(), "wb"));
    ossl::Bio chainOut(BIO_new_file(files.serverChain.c_str(), "wb"));
    // The chain is written leaf first, then intermediate, then root. The chain stops at the first
    // write or flush that fails.
    return keyOut && chainOut &&
           PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
           PEM_write_bio_X509(chainOut.get(), cert.get()) == 1 && PEM_write_bio_X509(chainOut.get(), issuer.get()) == 1 &&
           PEM_write_bio_X509(chainOut.get(), root.get()) == 1 && BIO_flush(keyOut.get()) == 1 &&
           BIO_flush(chainOut.get()) == 1;
}

platform::foundation::Bytes certificateDer(const std::string& pemFile) {
    ossl::X509Ptr cert = readCertificate(pemFile);
    if (!cert) return {};
    // This is a two-pass encoding. A null output pointer only measures the size, and the second
    // call writes into the buffer and advances p.
    const int length = i2d_X509(cert.get(), nullptr);
    if (length <= 0) return {};
    platform::foundation::Bytes out(static_cast<std::size_t>(length));
    unsigned char* p = out.data();
    i2d_X509(cert.get(), &p);
    return out;
}

}  // namespace orvella::testing
