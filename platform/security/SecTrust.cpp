/*
 * Builds and evaluates certificate trust with OpenSSL. Anchors come from three places: PEM files
 * named in the setting security.trust_anchors, certificates added to a shared list under a mutex,
 * and the anchors attached to each trust object. Evaluation treats the first certificate as the
 * leaf and the rest as untrusted intermediates, takes the time from the platform clock, and checks
 * the policy host when one is set. It stores the chain OpenSSL built and maps OpenSSL's error to a
 * status. The count and index accessors read that chain once it exists, and the input certificates
 * until then.
 */
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <mutex>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/OpenSSLHandles.h"
#include "platform/security/SecCertificate.h"

namespace platform::security {

using platform::foundation::Settings;
using platform::foundation::Value;

namespace {

struct AnchorList {
    std::mutex mutex;
    std::vector<SecCertificateRef> added;
};

AnchorList& anchorList() {
    // Allocated once and never destroyed, so the list remains usable even while static objects are
    // being destroyed at exit.
    static auto* list = new AnchorList();
    return *list;
}

bool isIPAddress(const std::string& host) {
    ASN1_OCTET_STRING* ip = a2i_IPADDRESS(host.c_str());
    if (!ip) return false;
    ASN1_OCTET_STRING_free(ip);
    return true;
}

}  // namespace

void TrustAnchors::add(const SecCertificateRef& anchor) {
    if (!anchor) return;
    auto& list = anchorList();
    std::lock_guard lock(list.mutex);
    list.added.push_back(anchor);
}

void TrustAnchors::clear() {
    auto& list = anchorList();
    std::lock_guard lock(list.mutex);
    list.added.clear();
}

std::vector<SecCertificateRef> TrustAnchors::readPEM(const std::string& path) {
    std::vector<SecCertificateRef> out;
    ossl::Bio bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) {
        ERR_clear_error();
        return out;
    }
    // Reads certificates until the first one that fails to parse. Certificates read before that
    // point are kept, and a missing or unreadable file yields an empty list.
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        out.push_back(std::make_shared<SecCertificate>(cert));
    ERR_clear_error();  // the end of the file reads as an error
    return out;
}

std::vector<SecCertificateRef> TrustAnchors::all() {
    std::vector<SecCertificateRef> out;
    // The setting may be one path or an array of paths; entries that are not strings are skipped.
    Value configured = Settings::shared().get("security.trust_anchors");
    auto addFile = [&](const Value& v) {
        if (!v.isString()) return;
        for (auto& c : readPEM(v.string())) out.push_back(std::move(c));
    };
    if (configured.isArray())
        for (const Value& v : configured.array()) addFile(v);
    else
        addFile(configured);
    auto& list = anchorList();
    std::lock_guard lock(list.mutex);
    // Certificates from files come first, followed by those added at run time. The same
    // certificate can appear more than once.
    out.insert(out.end(), list.added.begin(), list.added.end());
    return out;
}

OSStatus SecTrustCreateWithCertificates(const std::vector<SecCertificateRef>& certificates, const std::string& policyHost,
                                        SecTrustRef* trust) {
    if (!trust) return errSecParam;
    *trust = nullptr;
    // At least one non-null certificate is required; the first becomes the leaf. An empty host
    // means no name check.
    if (certificates.empty()) return errSecParam;
    for (const auto& c : certificates)
        if (!c) return errSecParam;
    auto t = std::make_shared<SecTrust>();
    t->certificates = certificates;
    t->policyHost = policyHost;
    *trust = std::move(t);
    return errSecSuccess;
}

bool SecTrustEvaluateWithError(const SecTrustRef& trust, OSStatus* error) {
    auto fail = [&](OSStatus status) {
        if (error) *error = status;
        return false;
    };
    if (!trust || trust->certificates.empty() || !trust->certificates.front()) return fail(errSecParam);
    // The chain from a previous evaluation is cleared, so accessors never mix results from two
    // runs.
    trust->evaluatedChain.clear();

    ossl::X509Store store(X509_STORE_new());
    ossl::X509Stack untrusted(sk_X509_new_null());
    ossl::X509StoreCtx ctx(X509_STORE_CTX_new());
    if (!store || !untrusted || !ctx) return fail(errSecAllocate);
    for (const auto& anchor : TrustAnchors::all()) X509_STORE_add_cert(store.get(), anchor->x509());
    for (const auto& anchor : trust->anchors)
        if (anchor) X509_STORE_add_cert(store.get(), anchor->x509());
    ERR_clear_error();  // an anchor given twice is not an error
    // Index 0 is the leaf, so only later certificates are offered as intermediates; null entries
    // are skipped.
    for (std::size_t i = 1; i < trust->certificates.size(); ++i) {
        if (!trust->certificates[i]) continue;
        X509_up_ref(trust->certificates[i]->x509());
        sk_X509_push(untrusted.get(), trust->certificates[i]->x509());
    }
    if (X509_STORE_CTX_init(ctx.get(), store.get(), trust->certificates.front()->x509(), untrusted.get()) != 1)
        return fail(errSecAllocate);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // Validity dates are judged against the platform clock rather than the system time.
    X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(platform::foundation::Clock::currentDate().unixTime()));
    if (!trust->policyHost.empty()) {
        X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
        // Names are checked against the subject alternative names only, never the common name.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        // An address literal is matched against IP entries, any other host against DNS names.
        if (isIPAddress(trust->policyHost))
            X509_VERIFY_PARAM_set1_ip_asc(param, trust->policyHost.c_str());
        else
            X509_VERIFY_PARAM_set1_host(param, trust->policyHost.c_str(), trust->policyHost.size());
    }
    const bool ok = X509_verify_cert(ctx.get()) == 1;
    // The chain is copied even when verification failed, so callers can inspect how far building
    // got. Each certificate gets a reference of its own before owned frees the stack.
    if (STACK_OF(X509)* chain = X509_STORE_CTX_get1_chain(ctx.get())) {
        ossl::X509Stack owned(chain);
        for (int i = 0; i < sk_X509_num(chain); ++i) {
            X509* c = sk_X509_value(chain, i);
            X509_up_ref(c);
            trust->evaluatedChain.push_back(std::make_shared<SecCertificate>(c));
        }
    }
    const int code = X509_STORE_CTX_get_error(ctx.get());
    ERR_clear_error();
    if (ok) {
        if (error) *error = errSecSuccess;
        return true;
    }
    // Expired and not-yet-valid certificates share errSecCertificateExpired, host and IP
    // mismatches share errSecHostNameMismatch, and every other failure becomes errSecNotTrusted.
    switch (code) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID: return fail(errSecCertificateExpired);
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH: return fail(errSecHostNameMismatch);
        default: return fail(errSecNotTrusted);
    }
}

OSStatus SecTrustEvaluate(const SecTrustRef& trust, SecTrustResultType* result) {
    if (result) *result = SecTrustResultType::Invalid;
    if (!trust || trust->certificates.empty()) return errSecParam;
    OSStatus error = errSecSuccess;
    bool trusted = SecTrustEvaluateWithError(trust, &error);
    // Only errors in the arguments or in allocation come back as a status. Every trust failure,
    // whether expired, mismatched or untrusted, returns success with RecoverableTrustFailure.
    if (error == errSecParam || error == errSecAllocate) return error;
    if (result) *result = trusted ? SecTrustResultType::Unspecified : SecTrustResultType::RecoverableTrustFailure;
    return errSecSuccess;
}

std::size_t SecTrustGetCertificateCount(const SecTrustRef& trust) {
    if (!trust) return 0;
    // A leaf plus one intermediate counts 2 before evaluation and 3 after it, once the chain
    // includes the anchor.
    return trust->evaluatedChain.empty() ? trust->certificates.size() : trust->evaluatedChain.size();
}

SecCertificateRef SecTrustGetCertificateAtIndex(const SecTrustRef& trust, std::size_t index) {
    if (!trust) return nullptr;
    const auto& chain = trust->evaluatedChain.empty() ? trust->certificates : trust->evaluatedChain;
    return index < chain.size() ? chain[index] : nullptr;
}

SecKeyRef SecTrustCopyKey(const SecTrustRef& trust) {
    if (!trust || trust->certificates.empty()) return nullptr;
    // The key always comes from the first input certificate, whether or not an evaluation has run.
    return SecCertificateCopyKey(trust->certificates.front());
}

}  // namespace platform::security
