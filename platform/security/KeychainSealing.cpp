#include "platform/security/KeychainSealing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdio>

#include "platform/foundation/OpenSSLHandles.h"
#include "platform/security/SecAccessControl.h"

namespace platform::security {

using platform::foundation::Bytes;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// Algorithms fetched once: an implicit fetch on every call costs more than the work itself.
const EVP_CIPHER* aesGcm() {
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}
EVP_MAC* hmacAlgorithm() {
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

constexpr std::uint8_t kSealVersion = 1;

void putU32(Bytes& out, std::size_t n) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>((n >> (8 * i)) & 0xff));
}

void putChunk(Bytes& out, const std::string& s) {
    putU32(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

bool KeychainSealing::ensurePrivateFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

std::optional<Bytes> KeychainSealing::loadOrCreateSecret(const std::string& path) {
    Bytes secret(32);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t n = ::read(fd, secret.data(), secret.size());
        ::close(fd);
        if (n == static_cast<ssize_t>(secret.size())) return secret;
        return std::nullopt;  // a damaged secret is never replaced silently
    }
    if (RAND_priv_bytes(secret.data(), static_cast<int>(secret.size())) != 1) return std::nullopt;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    bool ok = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok) return std::nullopt;
    return secret;
}

KeychainSealing::MacCtx KeychainSealing::keyedHmac(const Bytes& key) {
    MacCtx ctx(EVP_MAC_CTX_new(hmacAlgorithm()), &EVP_MAC_CTX_free);
    char digestName[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0), OSSL_PARAM_construct_end()};
    if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1) return MacCtx(nullptr, &EVP_MAC_CTX_free);
    return ctx;
}

Bytes KeychainSealing::hmacWith(const EVP_MAC_CTX* keyed, const std::string& data) {
    if (!keyed) return {};
    MacCtx ctx(EVP_MAC_CTX_dup(keyed), &EVP_MAC_CTX_free);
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
    Bytes out(1 + 12);
    out[0] = kSealVersion;
    if (RAND_bytes(out.data() + 1, 12) != 1) return std::nullopt;
    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), aesGcm(), nullptr, key.data(), out.data() + 1) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1)
        return std::nullopt;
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
    if (sealed.size() < 13 + 16 || sealed[0] != kSealVersion) return std::nullopt;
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
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(sealed.data() + 13 + n)) != 1)
        return std::nullopt;
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &tail) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

void KeychainSealing::wipe(Bytes& b) {
    if (!b.empty()) OPENSSL_cleanse(b.data(), b.size());
    b.clear();
}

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
            std::snprintf(buf, sizeof buf, "%.17g", v.doubleValue());
            payload = buf;
        } else if (auto ac = v.objectAs<SecAccessControl>()) {
            type = 'a';
            payload = ac->protection() + "\n" + std::to_string(ac->flags());
        } else {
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
        if (!chunk(name) || at >= in.size()) return std::nullopt;
        char type = static_cast<char>(in[at++]);
        if (!chunk(payload)) return std::nullopt;
        switch (type) {
            case 's': out[name] = Value(payload); break;
            case 'b': out[name] = Value(Bytes(payload.begin(), payload.end())); break;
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
            default: return std::nullopt;
        }
    }
    return out;
}

}  // namespace platform::security
