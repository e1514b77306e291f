#pragma once

#include <curl/curl.h>

#include "platform/net/HTTPResponse.h"

namespace platform::net {

// What libcurl tells about a transfer that ended without a reply.
struct CurlFailure {
    CURLcode result = CURLE_OK;
    // The certificate check's verdict (an X509_V_ERR_... value; X509_V_OK when it passed or did
    // not run).
    long verifyResult = 0;
    // Whether the server sent anything at all at the TLS layer on the connection the transfer
    // opened. A peer that accepts the connection and closes it without a word has not failed a
    // handshake: the connection was lost.
    bool serverSpokeTLS = false;
    // The transfer was ended because its reply passed the size it accepts.
    bool replyTooLarge = false;
};

// The platform's error for a failed transfer: refused → cannot connect (-1004), time-out (-1001),
// closed or reset (-1005), unknown host (-1003), and the -12xx family only for the TLS handshake
// and the server's certificate.
NetError netErrorFor(const CurlFailure& failure);

}  // namespace platform::net
