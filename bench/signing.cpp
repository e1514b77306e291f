// Raw signing, verification and digests of the key library beside the same operations called
// directly on OpenSSL in this program, prepared the same way: algorithms fetched once on both
// sides, and a key object each (the same key material), so that neither side's state (an RSA
// key's blinding, for one) lands on the other. Both are timed in one loop, alternately.
//
// ratio = OpenSSL time / library time (1.0: as fast as OpenSSL; goal 0.9 or more). The key
// lookup before a signature is measured in bench_keychain.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "BenchSupport.h"
#include "Keystead/SigningManager.h"
#include "Keystead/VerificationManager.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/Value.h"
#include "platform/security/SecKey.h"
#include "platform/foundation/OpenSSLHandles.h"

namespace {

namespace sec = platform::security;
using Bytes = std::vector<std::uint8_t>;
using orvella_bench::Results;

struct KeyCase {
    const char* name;
    bool rsa;
    int bits;
    const char* algorithm;  // digest-algorithm name of the request
    const char* mdName;     // for the direct call
};

const KeyCase kKeys[] = {
    {"P-256", false, 256, "SHA256", "SHA256"},
    {"P-384", false, 384, "SHA384", "SHA384"},
    {"P-521", false, 521, "SHA512", "SHA512"},
    {"RSA-2048", true, 2048, "SHA256", "SHA256"},
};

struct Pair {
    sec::SecKeyRef publicKey;
    sec::SecKeyRef privateKey;
};

Pair makePair(const KeyCase& c) {
    platform::foundation::Value parameters;
    parameters.set(sec::kSecAttrKeyType, c.rsa ? sec::kSecAttrKeyTypeRSA : sec::kSecAttrKeyTypeEC);
    parameters.set(sec::kSecAttrKeySizeInBits, c.bits);
    Pair pair;
    sec::SecKeyGeneratePair(parameters, &pair.publicKey, &pair.privateKey);
    return pair;
}

using Ctx = platform::ossl::PKeyCtx;
using PKey = platform::ossl::PKey;
using Md = platform::ossl::Md;

// A message digest fetched once, as the library keeps its own.
Md fetched(const char* name) { return Md(EVP_MD_fetch(nullptr, name, nullptr)); }

// A direct raw signature: a fresh context per call, as a caller of OpenSSL writes it.
Bytes directSign(EVP_PKEY* key, bool rsa, const EVP_MD* md, const Bytes& digest) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    EVP_PKEY_sign_init(ctx.get());
    if (rsa) {
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md);
    }
    Bytes signature(512);
    std::size_t length = signature.size();
    EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size());
    signature.resize(length);
    return signature;
}

bool directVerify(EVP_PKEY* key, bool rsa, const EVP_MD* md, const Bytes& digest, const Bytes& signature) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    EVP_PKEY_verify_init(ctx.get());
    if (rsa) {
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md);
    }
    return EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(), digest.size()) == 1;
}

void BM_Sign(benchmark::State& state, KeyCase c) {
    const Pair pair = makePair(c);
    keystead::SigningManager manager;
    const Bytes digest = manager.getHashWithHashAlgo(c.algorithm, Bytes(256, 0x5a));
    auto request = std::make_shared<keystead::SigningRequest>();
    request->setPrivateKeyWithAPrivateKey(pair.privateKey);
    request->setDigestWithADigest(digest);
    request->setKeyTypeWithAKeyType(c.rsa ? "RSA" : "EC");
    request->setDigestAlgorithmWithADigestAlgoritm(c.algorithm);
    PKey key(EVP_PKEY_dup(pair.privateKey->evpKey()));
    const Md md = fetched(c.mdName);
    orvella_bench::compare(
        state, [&] { benchmark::DoNotOptimize(manager.signDataWithASigningRequest(request)); },
        [&] { benchmark::DoNotOptimize(directSign(key.get(), c.rsa, md.get(), digest)); });
}

void BM_Verify(benchmark::State& state, KeyCase c) {
    const Pair pair = makePair(c);
    keystead::SigningManager signer;
    keystead::VerificationManager verifier;
    const Bytes digest = signer.getHashWithHashAlgo(c.algorithm, Bytes(256, 0x5a));
    auto request = std::make_shared<keystead::SigningRequest>();
    request->setPrivateKeyWithAPrivateKey(pair.privateKey);
    request->setDigestWithADigest(digest);
    request->setKeyTypeWithAKeyType(c.rsa ? "RSA" : "EC");
    request->setDigestAlgorithmWithADigestAlgoritm(c.algorithm);
    const Bytes signature = signer.signDataWithASigningRequest(request)->getSigendData();
    PKey key(EVP_PKEY_dup(pair.publicKey->evpKey()));
    const Md md = fetched(c.mdName);
    if (!verifier.verify(signature, digest, pair.publicKey, c.algorithm) ||
        !directVerify(key.get(), c.rsa, md.get(), digest, signature)) {
        orvella_bench::failBeforeLoop(state, "signature does not verify");
        return;
    }
    orvella_bench::compare(
        state, [&] { benchmark::DoNotOptimize(verifier.verify(signature, digest, pair.publicKey, c.algorithm)); },
        [&] { benchmark::DoNotOptimize(directVerify(key.get(), c.rsa, md.get(), digest, signature)); });
}

struct DigestCase {
    const char* name;
    const char* mdName;
};
const DigestCase kDigests[] = {{"SHA1", "SHA1"}, {"SHA256", "SHA256"}, {"SHA384", "SHA384"}, {"SHA512", "SHA512"}};

void BM_Digest(benchmark::State& state, DigestCase c) {
    const Bytes data(static_cast<std::size_t>(state.range(0)), 0xa5);
    keystead::SigningManager manager;
    const Md md = fetched(c.mdName);
    unsigned char out[EVP_MAX_MD_SIZE];
    orvella_bench::compare(
        state, [&] { benchmark::DoNotOptimize(manager.getHashWithHashAlgo(c.name, data)); },
        [&] {
            unsigned int length = 0;
            EVP_Digest(data.data(), data.size(), out, &length, md.get(), nullptr);
            benchmark::DoNotOptimize(out);
        });
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void summary(const Results& r) {
    for (const auto& [name, values] : r) {
        auto ratio = values.find("ratio");
        if (ratio != values.end()) orvella_bench::summaryLine(name, ratio->second, 0.9, true);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Keys live in memory only; the data directory is a throw-away one all the same.
    std::string dir = (std::filesystem::temp_directory_path() / "orvella-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) return 1;
    platform::foundation::DataDirectory::setPath(dir);

    for (const auto& c : kKeys) {
        orvella_bench::repeated(
            benchmark::RegisterBenchmark((std::string("Sign/") + c.name).c_str(), BM_Sign, c)->UseManualTime());
        orvella_bench::repeated(
            benchmark::RegisterBenchmark((std::string("Verify/") + c.name).c_str(), BM_Verify, c)->UseManualTime());
    }
    for (const auto& c : kDigests) {
        orvella_bench::repeated(benchmark::RegisterBenchmark((std::string("Digest/") + c.name).c_str(), BM_Digest, c)
                                    ->Arg(64)->Arg(1024)->Arg(16384)->UseManualTime());
    }
    const int status = orvella_bench::runAll(argc, argv, summary);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return status;
}
