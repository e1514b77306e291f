/*
 * Parses DER into an OpenSSL X509 that a shared SecCertificate owns and frees. The free functions
 * turn it back into DER, take its public key through keys::wrap, and summarise its subject. The
 * local commonName helper serves both the description and the subject summary, so both show the
 * same name.
 */
#include "platform/security/SecCertificate.h"

#include <openssl/x509.h>

#include "platform/security/SecKeyImpl.h"

namespace platform::security {

using platform::foundation::Bytes;

namespace {
// Only the first common-name entry is read. The result is empty when the name is null, has no
// common name, or cannot be converted to UTF-8.
std::string commonName(X509_NAME* name) {
    if (!name) return {};
    int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return {};
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, data);
    if (len < 0) return {};
    // The length is passed explicitly because the converted buffer is not read as a terminated
    // string, and it is freed right after the copy.
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(len));
    OPENSSL_free(utf8);
    return text;
}
}  // namespace

// Takes ownership of the X509: the destructor frees it, so the pointer given here must not be
// freed or owned elsewhere.
SecCertificate::SecCertificate(x509_st* owned) : cert_(owned) {}
SecCertificate::~SecCertificate() { X509_free(cert_); }

std::string SecCertificate::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<cert(") + address + ")> s: " + commonName(X509_get_subject_name(cert_)) +
           " i: " + commonName(X509_get_issuer_name(cert_));
}

SecCertificateRef SecCertificateCreateWithData(const Bytes& der) {
    if (der.empty()) return nullptr;
    const unsigned char* p = der.data();
    ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // d2i_X509 advances p past what it parsed, so any bytes left after one certificate make the
    // whole input fail.
    if (!cert || p != der.data() + der.size()) return nullptr;
    // release hands the X509 from the RAII holder to the certificate, which frees it from then on.
    return std::make_shared<SecCertificate>(cert.release());
}

Bytes SecCertificateCopyData(const SecCertificateRef& certificate) {
    if (!certificate) return {};
    unsigned char* out = nullptr;
    int len = i2d_X509(certificate->x509(), &out);
    if (len <= 0) return {};
    Bytes der(out, out + len);
    OPENSSL_free(out);
    return der;
}

SecKeyRef SecCertificateCopyKey(const SecCertificateRef& certificate) {
    if (!certificate) return nullptr;
    // X509_get_pubkey gives a new reference, which PKey owns. keys::wrap returns null unless the
    // key is RSA or EC on P-256, P-384 or P-521.
    return keys::wrap(ossl::PKey(X509_get_pubkey(certificate->x509())), SecKey::Class::Public);
}

std::string SecCertificateCopySubjectSummary(const SecCertificateRef& certificate) {
    if (!certificate) return {};
    std::string cn = commonName(X509_get_subject_name(certificate->x509()));
    if (!cn.empty()) return cn;
    // Without a common name, the summary falls back to the one-line form of the whole subject, cut
    // to this 256-byte buffer.
    char buf[256];
    X509_NAME_oneline(X509_get_subject_name(certificate->x509()), buf, sizeof buf);
    return buf;
}

}  // namespace platform::security
