#include "platform/net/CurlOutcome.h"

#include <openssl/x509_vfy.h>

namespace platform::net {

namespace {

using Code = NetError::Code;

// A refused certificate: its dates, or anything else about it (issuer, host name, the trust
// evaluator).
Code certificateCode(long verifyResult) {
    switch (verifyResult) {
        case X509_V_ERR_CERT_HAS_EXPIRED: return Code::ServerCertificateHasBadDate;
        case X509_V_ERR_CERT_NOT_YET_VALID: return Code::ServerCertificateNotYetValid;
        default: return Code::ServerCertificateUntrusted;
    }
}

Code codeFor(const CurlFailure& f) {
    if (f.replyTooLarge) return Code::DataLengthExceedsMaximum;
    switch (f.result) {
        case CURLE_OPERATION_TIMEDOUT: return Code::TimedOut;
        case CURLE_COULDNT_CONNECT: return Code::CannotConnect;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return Code::CannotFindHost;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return Code::ConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY: return Code::BadServerResponse;
        case CURLE_FILESIZE_EXCEEDED: return Code::DataLengthExceedsMaximum;
        case CURLE_PEER_FAILED_VERIFICATION: return certificateCode(f.verifyResult);
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return Code::ServerCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
            // A server that closed or reset the connection before it said anything in TLS (a
            // service going down, a full backlog) lost the connection; one that answered with
            // something else than a handshake (an alert, plain HTTP) failed it.
            return f.serverSpokeTLS ? Code::SecureConnectionFailed : Code::ConnectionLost;
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_CLIENTCERT: return Code::SecureConnectionFailed;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: return Code::UnsupportedURL;
        case CURLE_ABORTED_BY_CALLBACK: return Code::Cancelled;
        default: return Code::Unknown;
    }
}

}  // namespace

NetError netErrorFor(const CurlFailure& failure) { return NetError(codeFor(failure)); }

}  // namespace platform::net
