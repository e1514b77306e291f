// orvella-pki: generates the test PKI (root CA, intermediate CA, server certificate for
// localhost and 127.0.0.1) as PEM files into a directory, and the backup key that clients pin
// next to the root's key (kept when it exists).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "services/pki/TestPki.h"

int main(int argc, char** argv) {
    std::string directory;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0) keep = true;
        else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) directory.clear(), i = argc;
        else directory = argv[i];
    }
    if (directory.empty()) {
        std::fprintf(stderr, "usage: orvella-pki [--keep] DIRECTORY\n"
                             "  writes root-ca.pem, intermediate-ca.pem, server.pem, server-chain.pem and their\n"
                             "  keys (mode 0600) into DIRECTORY; --keep leaves an existing complete PKI as it is;\n"
                             "  backup-root.key is generated when missing and never replaced\n");
        return 2;
    }
    // A file that reaches the process's size limit (ulimit -f) fails its write with EFBIG, and
    // the PKI names it, rather than the signal ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string error;
    auto files = keep ? services::pki::TestPki::ensure(directory, {}, &error)
                      : services::pki::TestPki::generate(directory, {}, &error);
    if (!files || !services::pki::TestPki::ensureBackupKey(directory, &error)) {
        std::fprintf(stderr, "orvella-pki: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", files->serverChain.c_str());
    return 0;
}
