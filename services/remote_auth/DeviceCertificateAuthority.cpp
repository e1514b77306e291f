/*
 * Holds an issuing CA certificate and its private key, loaded together from PEM files. It turns
 * DER PKCS#10 requests whose self-signature verifies into DER leaf certificates signed with that
 * key. load must succeed before issue does anything; until then, or after a load whose files do
 * not match, isLoaded is false and issue refuses. issue returns the request's public key alongside
 * the new certificate.
 */
#include "services/remote_auth/DeviceCertificateAuthority.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/foundation/OpenSSLHandles.h"

namespace services::remote_auth {

using platform::foundation::Bytes;
namespace ossl = platform::ossl;

namespace {
// Two-pass i2d encoding: the call with a null output returns the length, and the second call
// writes that many bytes and advances its pointer. A non-positive length yields empty Bytes, which
// issue treats as failure.
template <class T, class F> Bytes toDer(T* object, F encode) {
    int len = encode(object, nullptr);
    if (len <= 0) return {};
    Bytes out(static_cast<std::size_t>(len));
    unsigned char* p = out.data();
    encode(object, &p);
    return out;
}
}  // namespace

struct DeviceCertificateAuthority::Impl {
    ossl::X509Ptr certificate;
    ossl::PKey key;
};

DeviceCertificateAuthority::DeviceCertificateAuthority() : impl_(std::make_unique<Impl>()) {}
DeviceCertificateAuthority::~DeviceCertificateAuthority() = default;

bool DeviceCertificateAuthority::load(const std::string& certificateFile, const std::string& keyFile, std::string* error) {
    ossl::Bio cf(BIO_new_file(certificateFile.c_str(), "rb"));
    ossl::Bio kf(BIO_new_file(keyFile.c_str(), "rb"));
    // Both files are opened before either is read. When one cannot be opened, any CA loaded
    // earlier stays in place and OpenSSL's error queue is emptied.
    if (!cf || !kf) {
        ERR_clear_error();
        if (error) *error = "cannot open the issuing CA files";
        return false;
    }
    impl_->certificate.reset(PEM_read_bio_X509(cf.get(), nullptr, nullptr, nullptr));
    impl_->key.reset(PEM_read_bio_PrivateKey(kf.get(), nullptr, nullptr, nullptr));
    // A certificate and key that fail to read or do not belong together clear both, so nothing
    // stays half loaded.
    if (!impl_->certificate || !impl_->key || X509_check_private_key(impl_->certificate.get(), impl_->key.get()) != 1) {
        impl_->certificate.reset();
        impl_->key.reset();
        if (error) *error = "the issuing CA certificate and key do not load or do not match";
        return false;
    }
    return true;
}

bool DeviceCertificateAuthority::isLoaded() const { return impl_->certificate && impl_->key; }

std::optional<DeviceCertificateAuthority::Issued> DeviceCertificateAuthority::issue(const Bytes& requestDer,
                                                                                  double notBefore,
                                                                                  std::string* error) const {
    auto fail = [&](const char* why) -> std::optional<Issued> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!isLoaded()) return fail("no issuing CA");
    const unsigned char* p = requestDer.data();
    ossl::X509Req req(d2i_X509_REQ(nullptr, &p, static_cast<long>(requestDer.size())));
    // The pointer must end exactly at the buffer's end, so DER with bytes trailing the request is
    // refused.
    if (!req || p != requestDer.data() + requestDer.size()) return fail("the certificate request is not DER PKCS#10");
    // get0: the key stays owned by the request, which outlives every use below.
    EVP_PKEY* publicKey = X509_REQ_get0_pubkey(req.get());
    if (!publicKey) return fail("the certificate request has no usable public key");
    if (X509_REQ_verify(req.get(), publicKey) != 1) return fail("the certificate request's signature does not verify");

    ossl::X509Ptr cert(X509_new());
    // Version value 2 is X.509 v3, which the extensions below need.
    if (!cert || X509_set_version(cert.get(), 2) != 1) return fail("certificate allocation failed");
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return fail("no random serial");
    // Clearing the top bit keeps the 16-byte serial a positive DER INTEGER.
    serial[0] &= 0x7F;
    ossl::Bn bn(BN_bin2bn(serial, sizeof serial, nullptr));
    if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()))) return fail("no serial");
    X509_set_subject_name(cert.get(), X509_REQ_get_subject_name(req.get()));
    X509_set_issuer_name(cert.get(), X509_get_subject_name(impl_->certificate.get()));
    // The fraction of a second is dropped. notAfter is the same instant plus 365 days, that is
    // 31,536,000 seconds.
    time_t start = static_cast<time_t>(notBefore);
    X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, 0, &start);
    X509_time_adj_ex(X509_getm_notAfter(cert.get()), 365, 0, &start);
    X509_set_pubkey(cert.get(), publicKey);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The CA certificate is passed as issuer so the authority key identifier can be taken from it.
    // With keyid:always the extension, and therefore issue, fails when no key identifier can be
    // taken from the CA certificate.
    X509V3_set_ctx(&ctx, impl_->certificate.get(), cert.get(), nullptr, nullptr, 0);
    // A leaf that cannot act as a CA, limited to digital signature and non-repudiation.
    for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:FALSE"},
                              std::pair{NID_key_usage, "critical,digitalSignature,nonRepudiation"},
                              std::pair{NID_authority_key_identifier, "keyid:always"}}) {
        ossl::X509Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
        if (!ext || X509_add_ext(cert.get(), ext.get(), -1) != 1) return fail("certificate extension failed");
    }
    if (X509_sign(cert.get(), impl_->key.get(), EVP_sha256()) <= 0) return fail("signing the certificate failed");
    Issued issued;
    issued.publicKey = toDer(publicKey, [](EVP_PKEY* k, unsigned char** out) { return i2d_PUBKEY(k, out); });
    issued.certificate = toDer(cert.get(), [](X509* c, unsigned char** out) { return i2d_X509(c, out); });
    if (issued.publicKey.empty() || issued.certificate.empty()) return fail("encoding failed");
    return issued;
}

}  // namespace services::remote_auth
