/*
 * Builds a test certificate hierarchy with OpenSSL and writes it as PEM files. generate() makes
 * the keys, then a self-signed root, an optional intermediate signed by the root, and a server
 * certificate signed by the last CA, all through makeCertificate and addExtension. It encodes
 * everything to PEM in memory and only then hands the files to WholeFiles, which writes them under
 * temporary names and renames them on commit(). ensure() reuses a directory whose files already
 * exist. ensureBackupKey() adds one spare RSA key through the same WholeFiles path.
 */
#include "services/pki/TestPki.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/foundation/OpenSSLHandles.h"

namespace services::pki {

namespace fs = std::filesystem;
namespace ossl = platform::ossl;

namespace {

// Takes only the earliest queued OpenSSL error and clears the rest. With an empty queue the result
// is just `what`, with no ": " suffix.
std::string opensslError(const std::string& what) {
    unsigned long code = ERR_get_error();
    char buf[256] = {0};
    if (code) ERR_error_string_n(code, buf, sizeof buf);
    ERR_clear_error();
    return what + (code ? std::string(": ") + buf : std::string());
}

// Both return a null key on failure, which every caller checks before use.
ossl::PKey makeRsaKey() { return ossl::PKey(EVP_RSA_gen(2048)); }
ossl::PKey makeEcKey() { return ossl::PKey(EVP_EC_gen("P-256")); }

// Null when the file cannot be opened or holds no readable PEM private key.
ossl::PKey readPrivateKey(const std::string& path) {
    ossl::Bio bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) return nullptr;
    return ossl::PKey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// No config database is used. Issuer and subject are set so that "hash" and "keyid:always" can be
// computed from the subject's and the issuer's keys.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    ossl::X509Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// 16 random bytes with the top bit cleared, so the DER integer is positive: a first byte of 0xC3
// becomes 0x43.
bool setRandomSerial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    bytes[0] &= 0x7F;  // positive
    ossl::Bn bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
    return bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

// Builds and signs one certificate. `issuer` null means self-signed.
ossl::X509Ptr makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, const std::string& organisation,
                        X509* issuer, EVP_PKEY* issuerKey, int days,
                        const std::vector<std::pair<int, std::string>>& extensions, bool expired = false) {
    ossl::X509Ptr cert(X509_new());
    // Version value 2 is X.509 v3, the version that allows extensions.
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get())) return nullptr;
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(organisation.c_str()), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // A self-signed certificate names its own subject as issuer.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    // notBefore lies one day back. An expired certificate runs from 30 days ago to one day ago and
    // ignores `days`. Otherwise notAfter is now plus days × 86400 s, for example 397 days gives
    // 34,300,800 s.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), (expired ? -30L : -1L) * 24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), expired ? -24L * 3600 : static_cast<long>(days) * 24 * 3600);
    // The public key must be set before the extensions, because the subject key identifier "hash"
    // is computed from it.
    if (X509_set_pubkey(cert.get(), subjectKey) != 1) return nullptr;
    // For a self-signed certificate the certificate itself supplies the authority key identifier.
    X509* issuerCert = issuer ? issuer : cert.get();
    for (const auto& [nid, value] : extensions) {
        if (!addExtension(cert.get(), issuerCert, nid, value)) return nullptr;
    }
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

// Files written whole or not at all: each under a temporary name of its own beside it (created
// afresh, so nothing planted there is written through), flushed to the disk, and renamed into
// place only once every one of them is written, so that a failure (a full disk, the process's
// file-size limit) leaves neither a cut file nor a set of files from two generations. What was not
// renamed is removed.
class WholeFiles {
public:
    WholeFiles() = default;
    WholeFiles(const WholeFiles&) = delete;
    WholeFiles& operator=(const WholeFiles&) = delete;
    // Anything still pending was never renamed, after a failed add, a failed rename or no commit
    // at all, and its temporary file is removed.
    ~WholeFiles() {
        for (const Pending& p : pending_) ::unlink(p.temporary.c_str());
    }

    // Writes `content` to a temporary file for `path`, with `mode`; false with "<path>: cannot be
    // written: <cause>" in *error.
    bool add(const std::string& path, const std::string& content, mode_t mode, std::string* error) {
        std::string temporary = path + ".XXXXXX";
        // mkostemp fills in the Xs and creates a new file exclusively, so no existing file is
        // opened.
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return failed(path, errno, error);
        // The entry is recorded at once, so every later failure leaves the temporary for the
        // destructor to remove.
        pending_.push_back({path, temporary});
        // The mode is set with fchmod, which umask does not affect. A certificate thus gets 0644
        // although mkostemp creates 0600.
        int cause = ::fchmod(fd, mode) == 0 ? 0 : errno;
        // Short writes are continued and EINTR is retried. A write returning zero is treated as
        // EIO so that the loop cannot spin forever.
        for (std::size_t done = 0; cause == 0 && done < content.size();) {
            const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
            else if (n == 0) cause = EIO;
            else if (errno != EINTR) cause = errno;
        }
        // The content reaches the disk before the rename can make it visible.
        if (cause == 0 && ::fsync(fd) != 0) cause = errno;
        // A close failure is reported only when nothing failed earlier.
        if (::close(fd) != 0 && cause == 0) cause = errno;
        return cause == 0 || failed(path, cause, error);
    }

    // Renames every file written into place; false with the file and the cause in *error.
    bool commit(const std::string& directory, std::string* error) {
        // Each entry is erased once it is renamed, so the destructor never unlinks a name that has
        // been moved. After a failed rename, the remaining entries stay pending.
        for (auto p = pending_.begin(); p != pending_.end(); p = pending_.erase(p))
            if (std::rename(p->temporary.c_str(), p->path.c_str()) != 0) return failed(p->path, errno, error);
        // The renames themselves reach the disk.
        const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A directory that cannot be opened is not reported as an error.
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        return true;
    }

private:
    struct Pending {
        std::string path;
        std::string temporary;
    };
    static bool failed(const std::string& path, int cause, std::string* error) {
        if (error) *error = path + ": cannot be written: " + std::strerror(cause);
        return false;
    }
    std::vector<Pending> pending_;
};

// An empty string means failure, and generate() checks for it. The memory BIO's bytes are copied
// out before the BIO is freed.
std::string certPem(X509* cert) {
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

std::string keyPem(EVP_PKEY* key) {
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    // Written with no cipher, so the key file is unencrypted.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

}  // namespace

// Only composes paths and touches nothing on disk.
PkiFiles TestPki::files(const std::string& directory) {
    fs::path d(directory);
    PkiFiles f;
    f.directory = directory;
    f.rootCertificate = (d / "root-ca.pem").string();
    f.rootKey = (d / "root-ca.key").string();
    f.intermediateCertificate = (d / "intermediate-ca.pem").string();
    f.intermediateKey = (d / "intermediate-ca.key").string();
    f.serverCertificate = (d / "server.pem").string();
    f.serverKey = (d / "server.key").string();
    f.serverChain = (d / "server-chain.pem").string();
    f.backupKey = (d / "backup-root.key").string();
    return f;
}

bool TestPki::exists(const std::string& directory) {
    PkiFiles f = files(directory);
    // backup-root.key is not checked here. The error_code overload makes an unreadable path count
    // as missing rather than throw.
    for (const auto& p : {f.rootCertificate, f.rootKey, f.intermediateCertificate, f.intermediateKey,
                          f.serverCertificate, f.serverKey, f.serverChain}) {
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) return false;
    }
    return true;
}

std::optional<PkiFiles> TestPki::generate(const std::string& directory, const PkiOptions& options, std::string* error) {
    auto fail = [&](const std::string& what) -> std::optional<PkiFiles> {
        if (error) *error = opensslError(what);
        return std::nullopt;
    };
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) {
        if (error) *error = directory + ": cannot be created: " + ec.message();
        return std::nullopt;
    }
    ::chmod(directory.c_str(), 0700);

    // rootKeyFile wins over rootKeyType, and any type other than "EC" gives RSA.
    ossl::PKey rootKey = !options.rootKeyFile.empty() ? readPrivateKey(options.rootKeyFile)
                     : options.rootKeyType == "EC"   ? makeEcKey()
                                                     : makeRsaKey();
    ossl::PKey intermediateKey = options.withIntermediate ? makeRsaKey() : nullptr;
    ossl::PKey serverKey = makeRsaKey();
    if (!rootKey || (options.withIntermediate && !intermediateKey) || !serverKey) return fail("key generation failed");

    // Self-signed: no issuer is given, and the root signs with its own key.
    ossl::X509Ptr root = makeCertificate(rootKey.get(), options.organisation + " Root CA", options.organisation, nullptr,
                                   rootKey.get(), options.caValidityDays,
                                   {{NID_basic_constraints, "critical,CA:TRUE"},
                                    {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                    {NID_subject_key_identifier, "hash"}});
    if (!root) return fail("root certificate failed");
    ossl::X509Ptr intermediate;
    if (options.withIntermediate) {
        intermediate = makeCertificate(intermediateKey.get(), options.organisation + " Intermediate CA",
                                       options.organisation, root.get(), rootKey.get(), options.caValidityDays,
                                       {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                                        {NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature"},
                                        {NID_subject_key_identifier, "hash"},
                                        {NID_authority_key_identifier, "keyid:always"}});
        if (!intermediate) return fail("intermediate certificate failed");
    }
    // The server certificate's signer is the intermediate when there is one, otherwise the root.
    X509* issuer = intermediate ? intermediate.get() : root.get();
    EVP_PKEY* issuerKey = intermediate ? intermediateKey.get() : rootKey.get();

    std::string san;
    for (const auto& dns : options.dnsNames) san += (san.empty() ? "" : ",") + std::string("DNS:") + dns;
    for (const auto& ip : options.ipAddresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    std::vector<std::pair<int, std::string>> serverExtensions{
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_subject_key_identifier, "hash"},
        {NID_authority_key_identifier, "keyid:always"}};
    if (!san.empty()) serverExtensions.emplace_back(NID_subject_alt_name, san);
    std::string commonName = !options.dnsNames.empty() ? options.dnsNames.front()
                             : !options.ipAddresses.empty() ? options.ipAddresses.front() : "server";
    ossl::X509Ptr server = makeCertificate(serverKey.get(), commonName, options.organisation, issuer, issuerKey,
                                     options.serverValidityDays, serverExtensions, options.serverExpired);
    if (!server) return fail("server certificate failed");

    PkiFiles f = files(directory);
    // All encoding happens before any file is touched, so an encoding failure leaves the directory
    // as it was.
    std::string rootPem = certPem(root.get()), serverPem = certPem(server.get());
    std::string intermediatePem = intermediate ? certPem(intermediate.get()) : std::string();
    std::string rootKeyPem = keyPem(rootKey.get()), serverKeyPem = keyPem(serverKey.get());
    std::string intermediateKeyPem = intermediate ? keyPem(intermediateKey.get()) : std::string();
    if (rootPem.empty() || serverPem.empty() || rootKeyPem.empty() || serverKeyPem.empty() ||
        (intermediate && (intermediatePem.empty() || intermediateKeyPem.empty())))
        return fail("PEM encoding failed");
    // The order is server, intermediate, root. Without an intermediate, intermediatePem is empty
    // and the chain is server plus root, or the server alone when chainIncludesRoot is false.
    std::string chain = serverPem + intermediatePem + (options.chainIncludesRoot ? rootPem : std::string());
    WholeFiles written;
    // The chain of && stops at the first failed add, whose file error stays in *error.
    bool ok = written.add(f.rootCertificate, rootPem, 0644, error) && written.add(f.rootKey, rootKeyPem, 0600, error) &&
              written.add(f.serverCertificate, serverPem, 0644, error) &&
              written.add(f.serverKey, serverKeyPem, 0600, error) && written.add(f.serverChain, chain, 0644, error);
    if (ok && intermediate)
        ok = written.add(f.intermediateCertificate, intermediatePem, 0644, error) &&
             written.add(f.intermediateKey, intermediateKeyPem, 0600, error);
    // Returns without fail() so that the file error is not replaced by an OpenSSL message.
    if (!ok || !written.commit(directory, error)) return std::nullopt;
    return f;
}

std::optional<PkiFiles> TestPki::ensure(const std::string& directory, const PkiOptions& options, std::string* error) {
    // When the files exist, `options` plays no part.
    if (exists(directory)) return files(directory);
    return generate(directory, options, error);
}

std::optional<std::string> TestPki::ensureBackupKey(const std::string& directory, std::string* error) {
    std::string path = files(directory).backupKey;
    std::error_code ec;
    // An existing key is returned untouched and never regenerated.
    if (fs::is_regular_file(path, ec)) return path;
    // A failure here is not checked: the later add() then fails and names the file and its cause.
    fs::create_directories(directory, ec);
    ossl::PKey key = makeRsaKey();
    std::string pem = key ? keyPem(key.get()) : std::string();
    if (pem.empty()) {
        if (error) *error = opensslError("backup key generation failed");
        return std::nullopt;
    }
    WholeFiles written;
    if (!written.add(path, pem, 0600, error) || !written.commit(directory, error)) return std::nullopt;
    return path;
}

}  // namespace services::pki
