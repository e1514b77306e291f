// Raw signing, verification and digests of the key library against the same operations called
// directly on OpenSSL in this program. Each benchmark times both, interleaved, and reports
// "ratio" = direct time / library time (1.0: as fast as OpenSSL; the target is 0.9 or more; the
// key lookup plus signature targets 0.5 or more, i.e. within 2x of a direct signature).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "Keystead/KeyPairAttributes.h"
#include "Keystead/KeyPairManager.h"
#include "Keystead/SigningManager.h"
#include "Keystead/VerificationManager.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"
#include "platform/security/SecKey.h"

namespace {

namespace sec = platform::security;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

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

struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// A direct raw signature: a fresh context per call, as a caller of OpenSSL writes it.
Bytes directSign(EVP_PKEY* key, bool rsa, const char* mdName, const Bytes& digest) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    EVP_PKEY_sign_init(ctx.get());
    if (rsa) {
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_get_digestbyname(mdName));
    }
    Bytes signature(512);
    std::size_t length = signature.size();
    EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size());
    signature.resize(length);
    return signature;
}

bool directVerify(EVP_PKEY* key, bool rsa, const char* mdName, const Bytes& digest, const Bytes& signature) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    EVP_PKEY_verify_init(ctx.get());
    if (rsa) {
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_get_digestbyname(mdName));
    }
    return EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(), digest.size()) == 1;
}

// Runs the library's operation and the direct one alternately; the benchmark's time is the
// library's, the counters give both and their ratio.
template <class Library, class Direct>
void compare(benchmark::State& state, Library library, Direct direct) {
    Clock::duration libraryTime{};
    Clock::duration directTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        library();
        auto t1 = Clock::now();
        direct();
        auto t2 = Clock::now();
        libraryTime += t1 - t0;
        directTime += t2 - t1;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    const double libraryUs = std::chrono::duration<double, std::micro>(libraryTime).count() / n;
    const double directUs = std::chrono::duration<double, std::micro>(directTime).count() / n;
    state.counters["library_us"] = libraryUs;
    state.counters["openssl_us"] = directUs;
    state.counters["ratio"] = libraryUs > 0 ? directUs / libraryUs : 0;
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
    EVP_PKEY* key = pair.privateKey->evpKey();
    compare(
        state, [&] { benchmark::DoNotOptimize(manager.signDataWithASigningRequest(request)); },
        [&] { benchmark::DoNotOptimize(directSign(key, c.rsa, c.mdName, digest)); });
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
    EVP_PKEY* key = pair.publicKey->evpKey();
    if (!verifier.verify(signature, digest, pair.publicKey, c.algorithm)) state.SkipWithError("signature does not verify");
    compare(
        state, [&] { benchmark::DoNotOptimize(verifier.verify(signature, digest, pair.publicKey, c.algorithm)); },
        [&] { benchmark::DoNotOptimize(directVerify(key, c.rsa, c.mdName, digest, signature)); });
}

struct DigestCase {
    const char* name;
    const char* mdName;
};
const DigestCase kDigests[] = {{"SHA1", "SHA1"}, {"SHA256", "SHA256"}, {"SHA384", "SHA384"}, {"SHA512", "SHA512"}};

void BM_Digest(benchmark::State& state, DigestCase c) {
    const Bytes data(static_cast<std::size_t>(state.range(0)), 0xa5);
    keystead::SigningManager manager;
    const EVP_MD* md = EVP_get_digestbyname(c.mdName);
    unsigned char out[EVP_MAX_MD_SIZE];
    compare(
        state, [&] { benchmark::DoNotOptimize(manager.getHashWithHashAlgo(c.name, data)); },
        [&] {
            unsigned int length = 0;
            EVP_Digest(data.data(), data.size(), out, &length, md, nullptr);
            benchmark::DoNotOptimize(out);
        });
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The signing flow: find the private key by its label, then sign; against a direct signature
// with a key already in hand.
void BM_LookupAndSign(benchmark::State& state) {
    auto manager = std::make_shared<keystead::KeyPairManager>();
    auto record = std::make_shared<keystead::KeyPairAttributes>();
    record->setKeyType("EC");
    record->setKeySize("256");
    record->setKeyStorageType("Software");
    record->setKeyAuthenticationType("DefualtAuthentication");
    record->setKeyLabel("bench-user-device");
    manager->deleteKeyPairWithKeyTag("bench-user-device", "EC");
    std::promise<std::int32_t> generated;
    manager->generateKeyPair(record, [&](std::int32_t status) { generated.set_value(status); });
    if (generated.get_future().get() != 0) {
        state.SkipWithError("generation failed");
        return;
    }
    platform::foundation::DispatchQueue::waitForBackgroundWork();
    keystead::SigningManager signer;
    const Bytes digest = signer.getSHA256WithBytesData(Bytes(1024, 0x3c));
    auto lookup = manager->getPrivateKeyWithKeyTag("bench-user-device", "");
    if (lookup->getStatus() != 0) {
        state.SkipWithError(("lookup failed with status " + std::to_string(lookup->getStatus())).c_str());
        return;
    }
    EVP_PKEY* key = lookup->getSecKeyReference()->evpKey();
    compare(
        state,
        [&] {
            auto found = manager->getPrivateKeyWithKeyTag("bench-user-device", "");
            auto request = std::make_shared<keystead::SigningRequest>();
            request->setPrivateKeyWithAPrivateKey(found->getSecKeyReference());
            request->setDigestWithADigest(digest);
            request->setKeyTypeWithAKeyType("EC");
            request->setDigestAlgorithmWithADigestAlgoritm("SHA256");
            benchmark::DoNotOptimize(signer.signDataWithASigningRequest(request));
        },
        [&] { benchmark::DoNotOptimize(directSign(key, false, "SHA256", digest)); });
}

}  // namespace

int main(int argc, char** argv) {
    // A throw-away data directory for the keychain of the lookup benchmark.
    std::string dir = (std::filesystem::temp_directory_path() / "orvella-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) return 1;
    platform::foundation::DataDirectory::setPath(dir);

    for (const auto& c : kKeys) {
        benchmark::RegisterBenchmark((std::string("Sign/") + c.name).c_str(), BM_Sign, c)->UseManualTime();
        benchmark::RegisterBenchmark((std::string("Verify/") + c.name).c_str(), BM_Verify, c)->UseManualTime();
    }
    for (const auto& c : kDigests) {
        benchmark::RegisterBenchmark((std::string("Digest/") + c.name).c_str(), BM_Digest, c)
            ->Arg(64)->Arg(1024)->Arg(16384)->UseManualTime();
    }
    benchmark::RegisterBenchmark("LookupAndSign/P-256", BM_LookupAndSign)->UseManualTime();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
