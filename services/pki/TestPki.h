#pragma once

#include <optional>
#include <string>
#include <vector>

namespace services::pki {

// The PEM files of a generated test PKI: an RSA-2048 root CA, an intermediate CA signed by the
// root, and a server certificate signed by the intermediate.
struct PkiFiles {
    std::string directory;
    std::string rootCertificate;          // root-ca.pem
    std::string rootKey;                  // root-ca.key (0600)
    std::string intermediateCertificate;  // intermediate-ca.pem
    std::string intermediateKey;          // intermediate-ca.key (0600)
    std::string serverCertificate;        // server.pem
    std::string serverKey;                // server.key (0600)
    // server-chain.pem: server, intermediate and root, in that order; what a server presents so
    // that clients see the chain leaf (index 0), intermediate (1), root (2).
    std::string serverChain;
    // backup-root.key (0600): an RSA-2048 key held in reserve for a future root, so that clients
    // can pin it next to the root's key. Written only by ensureBackupKey.
    std::string backupKey;
};

struct PkiOptions {
    // Names the server certificate is valid for (subjectAltName DNS and IP entries).
    std::vector<std::string> dnsNames{"localhost"};
    std::vector<std::string> ipAddresses{"127.0.0.1"};
    std::string organisation = "Orvella Test PKI";
    int serverValidityDays = 397;
    int caValidityDays = 3650;

    // Variations for tests of certificate checks; the defaults give the chain described above.
    // The root's key: "RSA" (2048 bits) or "EC" (P-256).
    std::string rootKeyType = "RSA";
    // A PEM private key file to use as the root's key instead of a new one (rootKeyType is
    // then ignored), for example the backup key of another PKI directory.
    std::string rootKeyFile;
    // false: the server certificate is signed by the root itself; no intermediate files are
    // written and the chain file holds server and root only.
    bool withIntermediate = true;
    // false: the chain file stops below the root (clients complete it from their anchors).
    bool chainIncludesRoot = true;
    // true: the server certificate's validity ended yesterday.
    bool serverExpired = false;
};

class TestPki {
public:
    // The file names inside a directory (nothing is created).
    static PkiFiles files(const std::string& directory);
    // True when every file of the PKI exists in the directory.
    static bool exists(const std::string& directory);
    // Generates a fresh PKI into the directory (created when missing, mode 0700), replacing the
    // files there. Private keys are written with mode 0600. Absent on any failure, with a
    // description in *error when given; a file that cannot be written (a full disk, the process's
    // file-size limit) is named with the cause, "<file>: cannot be written: <cause>". The files
    // are written whole under temporary names beside them and renamed into place only once all
    // are written: a failure leaves the directory's files as they were, and no temporary file.
    static std::optional<PkiFiles> generate(const std::string& directory, const PkiOptions& options = {},
                                            std::string* error = nullptr);
    // The existing PKI of the directory, or a newly generated one when any file is missing.
    static std::optional<PkiFiles> ensure(const std::string& directory, const PkiOptions& options = {},
                                          std::string* error = nullptr);
    // The directory's backup key (backup-root.key), generated when missing, written whole or not
    // at all as generate() writes. Absent on failure, with a description in *error when given.
    static std::optional<std::string> ensureBackupKey(const std::string& directory, std::string* error = nullptr);
};

}  // namespace services::pki
