// How a transfer that got no reply is named: libcurl's outcome → the platform's URL error code
// and its text.
#include <set>

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include "platform/net/CurlOutcome.h"

namespace {

using platform::net::CurlFailure;
using platform::net::NetError;
using platform::net::netErrorFor;
using Code = NetError::Code;

// Defaults describe a plain failure: the certificate checked out (`X509_V_OK`), the server
// answered in TLS, and the reply stayed within its limit, so each case below spells out only what
// differs.
CurlFailure failure(CURLcode result, long verifyResult = X509_V_OK, bool serverSpokeTLS = true, bool tooLarge = false) {
    CurlFailure f;
    f.result = result;
    f.verifyResult = verifyResult;
    f.serverSpokeTLS = serverSpokeTLS;
    f.replyTooLarge = tooLarge;
    return f;
}

// Each case pairs a libcurl result and its extra facts with the expected code and number; the text
// is checked only against `descriptionFor(code)`, so the text depends on the code alone.
TEST(NetErrorMapping, LibcurlOutcomesGiveThePlatformsCodes) {
    struct Case {
        const char* what;
        CurlFailure failure;
        Code code;
        int number;
    };
    // Some results need the extra facts to decide. `CURLE_SSL_CONNECT_ERROR` gives -1005 when the
    // server never spoke TLS and -1200 when it did, while a time-out gives -1001 either way.
    // `CURLE_WRITE_ERROR` gives -1103 only with `tooLarge` set and otherwise Unknown (-1). With
    // `CURLE_PEER_FAILED_VERIFICATION`, the X509 result chooses among -1201, -1204 and -1202.
    const Case cases[] = {
        {"refused", failure(CURLE_COULDNT_CONNECT), Code::CannotConnect, -1004},
        {"time-out", failure(CURLE_OPERATION_TIMEDOUT), Code::TimedOut, -1001},
        {"time-out in the handshake", failure(CURLE_OPERATION_TIMEDOUT, X509_V_OK, false), Code::TimedOut, -1001},
        {"unknown host", failure(CURLE_COULDNT_RESOLVE_HOST), Code::CannotFindHost, -1003},
        {"closed before a reply", failure(CURLE_GOT_NOTHING), Code::ConnectionLost, -1005},
        {"reset while reading", failure(CURLE_RECV_ERROR), Code::ConnectionLost, -1005},
        {"reset while sending", failure(CURLE_SEND_ERROR), Code::ConnectionLost, -1005},
        {"body cut short", failure(CURLE_PARTIAL_FILE), Code::ConnectionLost, -1005},
        {"closed before the server said a word in TLS", failure(CURLE_SSL_CONNECT_ERROR, X509_V_OK, false),
         Code::ConnectionLost, -1005},
        {"handshake refused by the server", failure(CURLE_SSL_CONNECT_ERROR), Code::SecureConnectionFailed, -1200},
        {"no common cipher", failure(CURLE_SSL_CIPHER), Code::SecureConnectionFailed, -1200},
        {"expired certificate", failure(CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_HAS_EXPIRED),
         Code::ServerCertificateHasBadDate, -1201},
        {"certificate not valid yet", failure(CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_NOT_YET_VALID),
         Code::ServerCertificateNotYetValid, -1204},
        {"unknown issuer", failure(CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY),
         Code::ServerCertificateUntrusted, -1202},
        {"another host's certificate", failure(CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_IP_ADDRESS_MISMATCH),
         Code::ServerCertificateUntrusted, -1202},
        {"refused by the trust evaluator", failure(CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_APPLICATION_VERIFICATION),
         Code::ServerCertificateUntrusted, -1202},
        {"unreadable CA file", failure(CURLE_SSL_CACERT_BADFILE), Code::ServerCertificateUntrusted, -1202},
        {"not an HTTP reply", failure(CURLE_WEIRD_SERVER_REPLY), Code::BadServerResponse, -1011},
        {"announced length over the limit", failure(CURLE_FILESIZE_EXCEEDED), Code::DataLengthExceedsMaximum, -1103},
        {"reply grew over the limit", failure(CURLE_WRITE_ERROR, X509_V_OK, true, true), Code::DataLengthExceedsMaximum,
         -1103},
        {"another write error", failure(CURLE_WRITE_ERROR), Code::Unknown, -1},
        {"not http or https", failure(CURLE_UNSUPPORTED_PROTOCOL), Code::UnsupportedURL, -1002},
        {"malformed URL", failure(CURLE_URL_MALFORMAT), Code::UnsupportedURL, -1002},
        {"ended by us", failure(CURLE_ABORTED_BY_CALLBACK), Code::Cancelled, -999},
        {"out of memory", failure(CURLE_OUT_OF_MEMORY), Code::Unknown, -1},
    };
    // The trace names the case in any failure message, since one loop covers every case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const NetError error = netErrorFor(c.failure);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.number(), c.number);
        EXPECT_EQ(error.description, NetError::descriptionFor(c.code));
    }
}

// Only a TLS handshake or a certificate gives one of the -12xx codes, whatever else happened.
TEST(NetErrorMapping, OnlyTlsOutcomesGiveASecureConnectionCode) {
    // These libcurl results are the only ones allowed to map into the -12xx range.
    const std::set<int> tls{CURLE_SSL_CONNECT_ERROR, CURLE_SSL_ENGINE_NOTFOUND, CURLE_SSL_ENGINE_SETFAILED,
                            CURLE_SSL_CERTPROBLEM,   CURLE_SSL_CIPHER,          CURLE_PEER_FAILED_VERIFICATION,
                            CURLE_USE_SSL_FAILED,    CURLE_SSL_ENGINE_INITFAILED, CURLE_SSL_CACERT_BADFILE,
                            CURLE_SSL_SHUTDOWN_FAILED, CURLE_SSL_CRL_BADFILE,   CURLE_SSL_ISSUER_ERROR,
                            CURLE_SSL_PINNEDPUBKEYNOTMATCH, CURLE_SSL_CLIENTCERT};
    // Walks every libcurl result after `CURLE_OK` and before `CURL_LAST`, each with and without
    // the server having spoken TLS, and always with a verified certificate.
    for (int code = CURLE_OK + 1; code < CURL_LAST; ++code) {
        for (bool spoke : {false, true}) {
            const int number = netErrorFor(failure(static_cast<CURLcode>(code), X509_V_OK, spoke)).number();
            // The -12xx range is -1200 down to -1299: -1201 counts as secure, while -1005 and
            // -1300 do not.
            const bool secure = number <= -1200 && number > -1300;
            // Checks only one direction: a secure number must come from a TLS result, but a TLS
            // result may still give another code, as `CURLE_SSL_CONNECT_ERROR` gives -1005 when
            // the server never spoke TLS.
            EXPECT_TRUE(!secure || tls.count(code)) << "libcurl code " << code << " gave " << number;
        }
    }
}

// Every code has a text of its own.
TEST(NetErrorMapping, EachCodeHasItsOwnText) {
    // Each listed code must have a text that is not empty and shared with no other listed code.
    const Code codes[] = {Code::Unknown,
                          Code::Cancelled,
                          Code::TimedOut,
                          Code::UnsupportedURL,
                          Code::CannotFindHost,
                          Code::CannotConnect,
                          Code::ConnectionLost,
                          Code::BadServerResponse,
                          Code::DataLengthExceedsMaximum,
                          Code::SecureConnectionFailed,
                          Code::ServerCertificateHasBadDate,
                          Code::ServerCertificateUntrusted,
                          Code::ServerCertificateNotYetValid};
    std::set<std::string> texts;
    for (Code code : codes) {
        const std::string text = NetError::descriptionFor(code);
        EXPECT_FALSE(text.empty());
        // `insert` reports false for a text already in the set, so two codes sharing a text fail
        // here, with the repeated text printed.
        EXPECT_TRUE(texts.insert(text).second) << text;
    }
    // Pins two texts word for word, beyond checking that they are distinct.
    EXPECT_EQ(NetError::descriptionFor(Code::CannotConnect), "Could not connect to the server.");
    EXPECT_EQ(NetError::descriptionFor(Code::SecureConnectionFailed),
              "An SSL error has occurred and a secure connection to the server cannot be made.");
}

}  // namespace
