#include "platform/net/HandshakeTrust.h"

#include <atomic>
#include <memory>
#include <string>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "platform/net/Transfer.h"

namespace platform::net {

using foundation::Bytes;

namespace {

// What the handshake of one connection checks: the host it was opened for and the evaluator of
// the request that opened it. Owned by the connection's SSL_CTX (as its extra data), so it lives
// exactly as long as the connection, however long that is kept alive after its request ended.
struct TrustCheck {
    std::string host;
    TrustEvaluator trustEvaluator;
    // Shared with the transfer that opened the connection (see Transfer::serverSpokeTLS).
    std::shared_ptr<std::atomic<bool>> serverSpoke;
};

// Every TLS message or record header the connection receives: the server has spoken.
void onTlsMessage(int writing, int, int, const void*, size_t, SSL*, void* arg) {
    if (!writing) static_cast<TrustCheck*>(arg)->serverSpoke->store(true, std::memory_order_relaxed);
}

void freeTrustCheck(void*, void* check, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<TrustCheck*>(check); }

int trustCheckIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freeTrustCheck);
    return index;
}

// Chain validation with the host name, then the request's trust evaluator (when it has one).
// Runs inside the handshake (a request with an evaluator is always driven by the network
// thread, so the evaluator runs there). The host name is checked against the
// certificate's subject alternative names only: a certificate without them is not valid for
// any name, whatever its common name says.
int verifyServerTrust(X509_STORE_CTX* ctx, void* arg) {
    auto* t = static_cast<TrustCheck*>(arg);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    bool ip = t->host.find(':') != std::string::npos ||
              (!t->host.empty() && t->host.find_first_not_of("0123456789.") == std::string::npos);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    if (ip) X509_VERIFY_PARAM_set1_ip_asc(param, t->host.c_str());
    else X509_VERIFY_PARAM_set1_host(param, t->host.c_str(), t->host.size());
    int ok = X509_verify_cert(ctx);
    if (ok <= 0 || !t->trustEvaluator) return ok;
    ServerTrust trust;
    trust.host = t->host;
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
    for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
        X509* cert = sk_X509_value(chain, i);
        int len = i2d_X509(cert, nullptr);
        if (len <= 0) continue;
        Bytes der(static_cast<std::size_t>(len));
        unsigned char* p = der.data();
        i2d_X509(cert, &p);
        trust.certificateChain.push_back(std::move(der));
    }
    bool accepted = false;
    try {
        accepted = t->trustEvaluator(trust);
    } catch (...) {
        accepted = false;
    }
    if (!accepted) {
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    return 1;
}

}  // namespace

// Runs for every new connection, before its handshake.
CURLcode installHandshakeChecks(CURL*, void* sslContext, void* user) {
    auto* t = static_cast<Transfer*>(user);
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    t->serverSpokeTLS = std::make_shared<std::atomic<bool>>(false);
    auto check = std::make_unique<TrustCheck>(TrustCheck{t->host, t->tls.trustEvaluator, t->serverSpokeTLS});
    const int index = trustCheckIndex();
    if (index < 0 || SSL_CTX_set_ex_data(ctx, index, check.get()) != 1) return CURLE_SSL_CONNECT_ERROR;
    SSL_CTX_set_msg_callback(ctx, onTlsMessage);
    SSL_CTX_set_msg_callback_arg(ctx, check.get());
    SSL_CTX_set_cert_verify_callback(ctx, verifyServerTrust, check.release());
    return CURLE_OK;
}

}  // namespace platform::net
