/*
 * Keeps the store's secrets and sealed bytes. Secret files are read, or created with careful
 * file-system steps. Digests come from an HMAC-SHA-256 context keyed once and copied for each use.
 * Values are sealed with AES-256-GCM into a versioned frame. Attribute dictionaries are flattened
 * into length-prefixed chunks that decodeAttributes reads back. The cipher and MAC algorithms are
 * fetched once into function-local statics that every call shares, and wipe overwrites secret and
 * plaintext buffers before they are dropped on the failure paths that hold them.
 */
#include "platform/security/KeychainSealing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/foundation/OpenSSLHandles.h"
#include "platform/security/SecAccessControl.h"

namespace platform::security {

using platform::foundation::Bytes;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// Algorithms fetched once: an implicit fetch on every call costs more than the work itself.
const EVP_CIPHER* aesGcm() {
    // Fetched on the first call only; the language makes the initialisation of a local static
    // thread-safe.
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}
EVP_MAC* hmacAlgorithm() {
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

// First byte of every sealed frame; unseal refuses a frame that starts with any other value.
constexpr std::uint8_t kSealVersion = 1;

// Writes a big-endian 32-bit length, so a size of 300 gives 00 00 01 2C; only the low 32 bits of n
// are kept.
void putU32(Bytes& out, std::size_t n) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>((n >> (8 * i)) & 0xff));
}

// One chunk is a four-byte length followed by the bytes, the form that the chunk reader in
// decodeAttributes expects.
void putChunk(Bytes& out, const std::string& s) {
    putU32(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

bool KeychainSealing::ensurePrivateFile(const std::string& path, std::string* failure) {
    // O_CREAT without O_EXCL or O_TRUNC, so an existing file is opened and kept as it is; the 0600
    // here applies only to a file created now.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (failure) *failure = std::string("cannot be opened or created: ") + std::strerror(errno);
        return false;
    }
    // fchmod also narrows an existing file, which the open's mode argument never touches.
    bool ok = ::fchmod(fd, 0600) == 0;
    if (!ok && failure) *failure = std::string("cannot be made private (mode 0600): ") + std::strerror(errno);
    ::close(fd);
    return ok;
}

std::optional<Bytes> KeychainSealing::loadSecret(const std::string& path, std::string* failure) {
    // Cleared first, so a missing file (ENOENT) returns absent with failure left empty.
    if (failure) failure->clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && failure) *failure = std::string("cannot be read: ") + std::strerror(errno);
        return std::nullopt;
    }
    // One byte more than a secret, to tell a longer file from a whole one.
    Bytes secret(kSecretSize + 1);
    // got counts the bytes read; the loop stops at end of file or once 33 bytes are in.
    std::size_t got = 0;
    while (got < secret.size()) {
        ssize_t n = ::read(fd, secret.data() + got, secret.size() - got);
        // An interrupted read is retried, not reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (failure) *failure = std::string("cannot be read: ") + std::strerror(errno);
            ::close(fd);
            wipe(secret);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Only exactly 32 bytes counts as a secret. A 20-byte file reports "damaged: 20 bytes…". A
    // 40-byte file stops after 33 bytes and reports "more than 32".
    if (got != kSecretSize) {
        if (failure)
            *failure = "damaged: " + std::string(got > kSecretSize ? "more than " + std::to_string(kSecretSize)
                                                                   : std::to_string(got)) +
                       " bytes where a key of " + std::to_string(kSecretSize) + " bytes is expected";
        wipe(secret);
        return std::nullopt;
    }
    // Drops the spare byte, which was there only to detect a file that is too long.
    secret.resize(kSecretSize);
    return secret;
}

std::optional<Bytes> KeychainSealing::createSecret(const std::string& path, std::string* failure) {
    // Failures of system calls add their errno text; the failure of the random source writes its
    // own message instead.
    auto fail = [&](const std::string& what) {
        if (failure) *failure = what + ": " + std::strerror(errno);
        return std::nullopt;
    };
    Bytes secret(kSecretSize);
    if (RAND_priv_bytes(secret.data(), static_cast<int>(secret.size())) != 1) {
        if (failure) *failure = "no random bytes for a new key";
        return std::nullopt;
    }
    std::string temporary = path + ".XXXXXX";
    // The unique suffix keeps the temporary in the same directory as path, so the later rename
    // never crosses file systems.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return fail("cannot be created");
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < secret.size()) {
        ssize_t n = ::write(fd, secret.data() + written, secret.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns zero counts as a failure, so the loop cannot spin.
        ok = n > 0;
        if (ok) written += static_cast<std::size_t>(n);
    }
    // Mode and data reach the disk before the name appears, so a crash after the rename cannot
    // leave a short key at path.
    ok = ok && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    // close and unlink may change errno; the write or flush error is the one that gets reported.
    const int savedErrno = errno;
    // close runs whatever ok is, and its own failure also fails the write.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temporary.c_str());
        errno = savedErrno;
        wipe(secret);
        return fail("cannot be written");
    }
    // Into place only where nothing is: an existing key is never overwritten.
    int renamed = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    // EINVAL or ENOSYS means the no-replace rename is unsupported here; any other error, such as
    // EEXIST, goes straight to the failure below.
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a hard link fails the same way on an
        // existing name.
        renamed = ::link(temporary.c_str(), path.c_str());
        // After a successful link, both names point at the secret, so removing the temporary
        // leaves only path.
        if (renamed == 0) ::unlink(temporary.c_str());
    }
    // On failure, including a key already at path, the temporary is removed and the new secret is
    // wiped, and the existing file is left untouched.
    if (renamed != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        errno = e;
        wipe(secret);
        return fail("cannot be put in place");
    }
    // The new name is on disk only once the directory is.
    const auto slash = path.find_last_of('/');
    // "keys/a.key" gives "keys", "a.key" gives ".", and "/a.key" gives "/".
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 || ::fsync(dirFd) != 0) {
        const int e = errno;
        if (dirFd >= 0) ::close(dirFd);
        errno = e;
        // The key is in place but perhaps not durable: refuse it rather than seal items under
        // a key a crash could take away.
        ::unlink(path.c_str());
        wipe(secret);
        return fail("directory cannot be flushed");
    }
    ::close(dirFd);
    return secret;
}

// The key is set once here; hmacWith duplicates the context for each digest, so one keyed context
// serves many inputs.
KeychainSealing::MacCtx KeychainSealing::keyedHmac(const Bytes& key) {
    MacCtx ctx(EVP_MAC_CTX_new(hmacAlgorithm()));
    char digestName[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0), OSSL_PARAM_construct_end()};
    // A null MacCtx marks failure; hmacWith turns it into an empty digest.
    if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1) return MacCtx();
    return ctx;
}

Bytes KeychainSealing::hmacWith(const EVP_MAC_CTX* keyed, const std::string& data) {
    // An empty result tells a failure apart from a 32-byte digest.
    if (!keyed) return {};
    MacCtx ctx(EVP_MAC_CTX_dup(keyed));
    // 32 bytes is the SHA-256 output size; len trims the buffer to the size that final reports.
    Bytes out(32);
    std::size_t len = 0;
    if (!ctx || EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
        EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) != 1)
        return {};
    out.resize(len);
    return out;
}

Bytes KeychainSealing::hmac(const Bytes& key, const std::string& data) { return hmacWith(keyedHmac(key).get(), data); }

std::optional<Bytes> KeychainSealing::seal(const Bytes& key, const Bytes& plain, const std::string& aad) {
    // A 5-byte plaintext gives 1 version byte, a 12-byte random nonce, 5 ciphertext bytes and a
    // 16-byte tag: 34 bytes in all.
    Bytes out(1 + 12);
    out[0] = kSealVersion;
    if (RAND_bytes(out.data() + 1, 12) != 1) return std::nullopt;
    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The nonce is taken from the frame itself, so it is stored exactly as used. The update with a
    // null output buffer only feeds the additional data into the tag.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), aesGcm(), nullptr, key.data(), out.data() + 1) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    // GCM ciphertext is as long as the plaintext, so the tag starts at offset 13 + plain.size().
    out.resize(13 + plain.size() + 16);
    if (EVP_EncryptUpdate(ctx.get(), out.data() + 13, &len, plain.data(), static_cast<int>(plain.size())) != 1)
        return std::nullopt;
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + 13 + len, &tail) != 1) return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + 13 + plain.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<Bytes> KeychainSealing::unseal(const Bytes& key, const Bytes& sealed, const std::string& aad) {
    // 29 bytes is the shortest frame: version, nonce and tag around an empty ciphertext.
    if (sealed.size() < 13 + 16 || sealed[0] != kSealVersion) return std::nullopt;
    // For a 34-byte frame, n is 5.
    const std::size_t n = sealed.size() - 13 - 16;
    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), aesGcm(), nullptr, key.data(), sealed.data() + 1) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    Bytes plain(n);
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &len, sealed.data() + 13, static_cast<int>(n)) != 1)
        return std::nullopt;
    // The expected tag has to be set before the final call, because that call is where GCM checks
    // it.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(sealed.data() + 13 + n)) != 1)
        return std::nullopt;
    int tail = 0;
    // A wrong key, wrong additional data or any changed byte fails here, and the bytes already
    // decrypted are overwritten before returning.
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &tail) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

void KeychainSealing::wipe(Bytes& b) {
    // OPENSSL_cleanse is used because the compiler cannot drop its writes, unlike a memset on a
    // buffer that is about to be freed.
    if (!b.empty()) OPENSSL_cleanse(b.data(), b.size());
    b.clear();
}

// Each entry is a name chunk, one type byte and a payload chunk. For example, label "ab" encodes
// as 00 00 00 05 'label' 's' 00 00 00 02 'ab'.
Bytes KeychainSealing::encodeAttributes(const Dictionary& attributes) {
    Bytes out;
    for (const auto& [name, v] : attributes) {
        char type;
        std::string payload;
        if (v.isString()) {
            type = 's';
            payload = v.string();
        } else if (v.isData()) {
            type = 'b';
            payload.assign(v.data().begin(), v.data().end());
        } else if (v.isBool()) {
            type = 'o';
            payload = v.boolValue() ? "1" : "0";
        } else if (v.isInt()) {
            type = 'i';
            payload = std::to_string(v.integerValue());
        } else if (v.isDouble()) {
            type = 'd';
            char buf[64];
            // %.17g prints enough digits for stod to read back the same double.
            std::snprintf(buf, sizeof buf, "%.17g", v.doubleValue());
            payload = buf;
        } else if (auto ac = v.objectAs<SecAccessControl>()) {
            type = 'a';
            // The protection text and the flags are joined by a newline, and decoding splits them
            // again at the first newline.
            payload = ac->protection() + "\n" + std::to_string(ac->flags());
        } else {
            // Values of any other type are left out of the encoding rather than failing it.
            continue;
        }
        putChunk(out, name);
        out.push_back(static_cast<std::uint8_t>(type));
        putChunk(out, payload);
    }
    return out;
}

std::optional<Dictionary> KeychainSealing::decodeAttributes(const Bytes& in) {
    Dictionary out;
    std::size_t at = 0;
    // The remaining length is checked before each read, so a truncated input or an oversized
    // length marks the input damaged instead of reading past its end.
    auto chunk = [&](std::string& s) {
        if (in.size() - at < 4) return false;
        std::size_t n = 0;
        for (int i = 0; i < 4; ++i) n = (n << 8) | in[at++];
        if (in.size() - at < n) return false;
        s.assign(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + n));
        at += n;
        return true;
    };
    while (at < in.size()) {
        std::string name, payload;
        // A name with no type byte after it is damaged.
        if (!chunk(name) || at >= in.size()) return std::nullopt;
        char type = static_cast<char>(in[at++]);
        if (!chunk(payload)) return std::nullopt;
        switch (type) {
            case 's': out[name] = Value(payload); break;
            case 'b': out[name] = Value(Bytes(payload.begin(), payload.end())); break;
            // Any payload other than "1" reads as false.
            case 'o': out[name] = Value(payload == "1"); break;
            case 'i': out[name] = Value(static_cast<long long>(std::stoll(payload))); break;
            case 'd': out[name] = Value(std::stod(payload)); break;
            case 'a': {
                auto nl = payload.find('\n');
                if (nl == std::string::npos) return std::nullopt;
                out[name] = Value(std::make_shared<SecAccessControl>(payload.substr(0, nl),
                                                                     std::stoull(payload.substr(nl + 1))));
                break;
            }
            // An unknown type byte makes the whole dictionary absent; a partial result is never
            // returned.
            default: return std::nullopt;
        }
    }
    return out;
}

}  // namespace platform::security
