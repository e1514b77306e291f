// The keychain as it grows: finding a P-256 private key by its label and signing with it,
// beside a direct signature with a key object of the same key already in hand, with 10, 1,000
// and 10,000 other keys stored before the wanted one; warm (the key decoded by an earlier
// lookup) and cold (every lookup decodes the key again). Also the lookup alone and the add of a
// key, at 10 and at 10,000 items, for how they scale; and the add of one more copy of a key that
// the store already holds 10, 1,000 and 10,000 times (the other keys are copies of one key under
// labels of their own), whose identity check must not walk the copies.
//
// Goals: lookup + sign at 10,000 items >= 0.45 of a direct signature (warm), >= 0.25 (cold);
// lookup time at 10,000 items <= 1.5 x that at 10; add at 10,000 <= 2 x add at 10; add of a copy
// at 10,000 copies <= 2 x that at 10.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "BenchSupport.h"
#include "Keystead/KeyPairManager.h"
#include "Keystead/SigningManager.h"
#include "Keystead/SigningRequest.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/Value.h"
#include "platform/security/KeychainStore.h"
#include "platform/security/SecItem.h"
#include "platform/security/SecKey.h"
#include "platform/foundation/OpenSSLHandles.h"

namespace {

namespace sec = platform::security;
using orvella_bench::Results;
using platform::foundation::Value;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kWanted = "bench-user-device";

using PKey = platform::ossl::PKey;
using Ctx = platform::ossl::PKeyCtx;

// A direct ECDSA signature of a digest: a fresh context per call, as a caller of OpenSSL writes it.
Bytes directSign(EVP_PKEY* key, const Bytes& digest) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    EVP_PKEY_sign_init(ctx.get());
    Bytes signature(256);
    std::size_t length = signature.size();
    EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size());
    signature.resize(length);
    return signature;
}

sec::SecKeyRef newPrivateKey() {
    Value parameters;
    parameters.set(sec::kSecAttrKeyType, sec::kSecAttrKeyTypeEC);
    parameters.set(sec::kSecAttrKeySizeInBits, 256);
    sec::SecKeyRef publicKey, privateKey;
    sec::SecKeyGeneratePair(parameters, &publicKey, &privateKey);
    return privateKey;
}

sec::OSStatus addKey(const sec::SecKeyRef& key, const std::string& label) {
    Value item;
    item.set(sec::kSecClass, sec::kSecClassKey);
    item.set(sec::kSecValueRef, Value(key));
    item.set(sec::kSecAttrLabel, label);
    return sec::SecItemAdd(item, nullptr);
}

Value lookupQuery() {
    Value query;
    query.set(sec::kSecClass, sec::kSecClassKey);
    query.set(sec::kSecAttrKeyClass, sec::kSecAttrKeyClassPrivate);
    query.set(sec::kSecAttrLabel, kWanted);
    query.set(sec::kSecReturnRef, true);
    return query;
}

// One keychain per size: `others` keys stored first, then the wanted key. Made once, kept in a
// directory of its own; using it points the process's keychain at it.
class Stores {
public:
    Stores() {
        root_ = (std::filesystem::temp_directory_path() / "orvella-bench-keychain-XXXXXX").string();
        if (::mkdtemp(root_.data()) == nullptr) std::abort();
    }
    ~Stores() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // False when the store could not be made.
    bool use(int others) {
        const std::string dir = root_ + "/" + std::to_string(others);
        const bool fresh = !std::filesystem::exists(dir);
        std::filesystem::create_directories(dir);
        platform::foundation::DataDirectory::setPath(dir);
        sec::KeychainStore::shared().close();
        if (fresh) {
            for (int i = 0; i < others; ++i)
                if (addKey(other(), "other-" + std::to_string(i)) != sec::errSecSuccess) return false;
            if (addKey(wanted(), kWanted) != sec::errSecSuccess) return false;
        }
        // Opens the file, outside any timing.
        Value found;
        return sec::SecItemCopyMatching(lookupQuery(), &found) == sec::errSecSuccess;
    }

    // The wanted key, the same in every store.
    const sec::SecKeyRef& wanted() {
        if (!wanted_) wanted_ = newPrivateKey();
        return wanted_;
    }
    // The key that every store holds `others` copies of.
    const sec::SecKeyRef& other() {
        if (!other_) other_ = newPrivateKey();
        return other_;
    }

private:
    std::string root_;
    sec::SecKeyRef wanted_;
    sec::SecKeyRef other_;
};

Stores* stores = nullptr;

void BM_LookupAndSign(benchmark::State& state, bool cold) {
    const int others = static_cast<int>(state.range(0));
    if (!stores->use(others)) {
        orvella_bench::failBeforeLoop(state, "the keychain could not be filled");
        return;
    }
    auto manager = std::make_shared<keystead::KeyPairManager>();
    keystead::SigningManager signer;
    const Bytes digest = signer.getSHA256WithBytesData(Bytes(1024, 0x3c));
    // The baseline's key object: the same key, an object of its own.
    PKey direct(EVP_PKEY_dup(stores->wanted()->evpKey()));
    if (!direct || manager->getPrivateKeyWithKeyTag(kWanted, "")->getStatus() != 0) {
        orvella_bench::failBeforeLoop(state, "no key");
        return;
    }
    orvella_bench::compareWith(
        state,
        [&] {
            auto found = manager->getPrivateKeyWithKeyTag(kWanted, "");
            auto request = std::make_shared<keystead::SigningRequest>();
            request->setPrivateKeyWithAPrivateKey(found->getSecKeyReference());
            request->setDigestWithADigest(digest);
            request->setKeyTypeWithAKeyType("EC");
            request->setDigestAlgorithmWithADigestAlgoritm("SHA256");
            benchmark::DoNotOptimize(signer.signDataWithASigningRequest(request));
        },
        [&] { benchmark::DoNotOptimize(directSign(direct.get(), digest)); },
        [&] {
            if (cold) sec::KeychainStore::shared().dropDecodedKeys();
        });
}

void BM_Lookup(benchmark::State& state) {
    if (!stores->use(static_cast<int>(state.range(0)))) {
        orvella_bench::failBeforeLoop(state, "the keychain could not be filled");
        return;
    }
    const Value query = lookupQuery();
    bool failed = false;
    for (auto _ : state) {
        Value found;
        auto t0 = orvella_bench::Clock::now();
        sec::OSStatus status = sec::SecItemCopyMatching(query, &found);
        state.SetIterationTime(std::chrono::duration<double>(orvella_bench::Clock::now() - t0).count());
        if (status != sec::errSecSuccess) failed = true;
    }
    if (failed) state.SkipWithError("lookup failed");
}

// Adds `key` under a new label in every iteration (timed) and removes it again (untimed), so the
// store keeps its size; false when an add or a removal failed (the remaining iterations then do
// no work, so the repetition keeps its count).
bool timeAddsAndRemovals(benchmark::State& state, const sec::SecKeyRef& key, const std::string& labelPrefix) {
    int serial = 0;
    bool failed = false;
    for (auto _ : state) {
        if (failed) continue;
        const std::string label = labelPrefix + std::to_string(serial++);
        auto t0 = orvella_bench::Clock::now();
        sec::OSStatus status = addKey(key, label);
        state.SetIterationTime(std::chrono::duration<double>(orvella_bench::Clock::now() - t0).count());
        Value remove;
        remove.set(sec::kSecClass, sec::kSecClassKey);
        remove.set(sec::kSecAttrLabel, label);
        if (status != sec::errSecSuccess || sec::SecItemDelete(remove) != sec::errSecSuccess) failed = true;
    }
    return !failed;
}

// Adds a key the store does not hold yet.
void BM_Add(benchmark::State& state) {
    if (!stores->use(static_cast<int>(state.range(0)))) {
        orvella_bench::failBeforeLoop(state, "the keychain could not be filled");
        return;
    }
    static const sec::SecKeyRef key = newPrivateKey();
    if (!timeAddsAndRemovals(state, key, "added-")) state.SkipWithError("add failed");
}

// Adds one more copy of the key the store holds `copies` copies of, under a new label; the
// identity check of the add meets every stored copy.
void BM_AddCopy(benchmark::State& state) {
    if (!stores->use(static_cast<int>(state.range(0)))) {
        orvella_bench::failBeforeLoop(state, "the keychain could not be filled");
        return;
    }
    const sec::SecKeyRef& key = stores->other();
    if (!timeAddsAndRemovals(state, key, "copy-")) state.SkipWithError("adding a copy failed");
    // The copy under a label already used is refused: the identity check did its work.
    else if (addKey(key, "other-0") != sec::errSecDuplicateItem) state.SkipWithError("a duplicate was accepted");
}

void summary(const Results& r) {
    for (const char* kind : {"warm", "cold"})
        for (const char* n : {"10", "1000", "10000"}) {
            auto it = r.find(std::string("Keychain/LookupAndSign/") + kind + "/" + n);
            if (it == r.end()) continue;
            orvella_bench::summaryLine(std::string("lookup + sign, ") + kind + ", " + n + " items (ratio)",
                                       it->second.at("ratio"), std::string(kind) == "warm" ? 0.45 : 0.25, true);
        }
    orvella_bench::summaryLine("lookup time, 10,000 / 10 items", orvella_bench::timeRatio(r, "Keychain/Lookup/10000", "Keychain/Lookup/10"),
                               1.5, false);
    orvella_bench::summaryLine("add time, 10,000 / 10 items", orvella_bench::timeRatio(r, "Keychain/Add/10000", "Keychain/Add/10"), 2.0,
                               false);
    orvella_bench::summaryLine("add a copy, 1,000 / 10 copies stored",
                               orvella_bench::timeRatio(r, "Keychain/AddCopy/1000", "Keychain/AddCopy/10"), 2.0, false);
    orvella_bench::summaryLine("add a copy, 10,000 / 10 copies stored",
                               orvella_bench::timeRatio(r, "Keychain/AddCopy/10000", "Keychain/AddCopy/10"), 2.0, false);
}

}  // namespace

int main(int argc, char** argv) {
    Stores theStores;
    stores = &theStores;
    for (bool cold : {false, true})
        orvella_bench::repeated(benchmark::RegisterBenchmark(cold ? "Keychain/LookupAndSign/cold" : "Keychain/LookupAndSign/warm",
                                                             BM_LookupAndSign, cold)
                                    ->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond));
    orvella_bench::repeated(benchmark::RegisterBenchmark("Keychain/Lookup", BM_Lookup)
                                ->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond));
    orvella_bench::repeated(
        benchmark::RegisterBenchmark("Keychain/Add", BM_Add)->Arg(10)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond));
    orvella_bench::repeated(benchmark::RegisterBenchmark("Keychain/AddCopy", BM_AddCopy)
                                ->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond));
    return orvella_bench::runAll(argc, argv, summary);
}
