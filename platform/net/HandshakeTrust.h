#pragma once

// What every new TLS connection of the HTTP client checks inside its handshake, before a byte
// of the request is sent: the server's chain against the configured CAs and the host name
// against the certificate's subject alternative names only (never its common name), then the
// request's trust evaluator, if it has one. What a connection checks is bound to the connection
// itself (its SSL_CTX), so a connection kept alive after its request ended is still checked for
// the host it was opened for. Runs on whichever thread drives the transfer.

#include <curl/curl.h>

namespace platform::net {

// libcurl's CURLOPT_SSL_CTX_FUNCTION; `user` is the Transfer that opens the connection.
CURLcode installHandshakeChecks(CURL* easy, void* sslContext, void* user);

}  // namespace platform::net
