/*
 * Starts an HTTPS server on the server chain and key of a test PKI directory.
 */
#include "services/common/StandInService.h"

#include "services/pki/TestPki.h"

namespace services::common {

bool startWithPki(HttpsServer& server, const std::string& host, int port, const std::string& pkiDirectory,
                  std::string* error) {
    const auto files = pki::TestPki::files(pkiDirectory);
    std::string why;
    if (server.start(host, port, files.serverChain, files.serverKey, &why)) return true;
    // The reason is followed by the PKI directory in parentheses; with a null error the reason is
    // dropped.
    if (error) *error = why + " (" + pkiDirectory + ")";
    return false;
}

}  // namespace services::common
