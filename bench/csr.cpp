// Certificate requests: the key library's builder beside OpenSSL's X509_REQ functions building
// the same request (same subject as UTF8String, same key material in a key object of its own,
// SHA-256 signature) in the same program, timed alternately in one loop. Both sides start from
// the key pair: the library exports the public key inside the loop as OpenSSL's
// X509_REQ_set_pubkey encodes it inside its own. Also RSA-2048 key generation, the library's
// beside EVP_RSA_gen, alternately, as median and 95th percentile.
//
// ratio = OpenSSL time / Keystead time (1.0: as fast; goal 0.8 or more for the requests).
// Most of OpenSSL's time goes into X509_REQ_set_pubkey (its key encoder), not the signature;
// the library wraps the exported public key with fixed headers instead.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "BenchSupport.h"
#include "Keystead/CertificateSigningRequest.h"
#include "Keystead/CertificateSigningRequestRSA.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/Value.h"
#include "platform/security/SecKey.h"
#include "platform/security/SecurityTypes.h"
#include "platform/foundation/OpenSSLHandles.h"

namespace {

namespace sec = platform::security;
using platform::foundation::Bytes;
using platform::foundation::Value;

const std::string kCommonName = "user-0001";
const std::string kSerialNumber = "3f1c9a7e-5d2b-4c11-9e0f-7b8a6d5c4e3f";
const std::string kEmail = "someone@example.org";

struct KeyPair {
    sec::SecKeyRef publicKey, privateKey;
    Bytes publicRaw;
};

KeyPair generate(bool rsa, int bits) {
    Value parameters;
    parameters.set(sec::kSecAttrKeyType, rsa ? sec::kSecAttrKeyTypeRSA : sec::kSecAttrKeyTypeEC);
    parameters.set(sec::kSecAttrKeySizeInBits, bits);
    KeyPair pair;
    if (sec::SecKeyGeneratePair(parameters, &pair.publicKey, &pair.privateKey) != sec::errSecSuccess) {
        std::cerr << "key generation failed\n";
        std::exit(1);
    }
    pair.publicRaw = sec::SecKeyCopyExternalRepresentation(pair.publicKey).value_or(Bytes{});
    return pair;
}

const KeyPair& ecKey() {
    static const KeyPair pair = generate(false, 256);
    return pair;
}
const KeyPair& rsaKey() {
    static const KeyPair pair = generate(true, 2048);
    return pair;
}

// The library prints its diagnostic lines per request; the benchmark measures the work, not
// the terminal, so they go nowhere while it runs.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class QuietStdout {
public:
    QuietStdout() : saved_(std::cout.rdbuf(&null_)) {}
    ~QuietStdout() { std::cout.rdbuf(saved_); }

private:
    NullBuffer null_;
    std::streambuf* saved_;
};

using platform::ossl::PKey;

Bytes keysteadRequest(bool rsa, const KeyPair& key) {
    const Bytes publicRaw = sec::SecKeyCopyExternalRepresentation(key.publicKey).value_or(Bytes{});
    std::unique_ptr<keystead::CertificateSigningRequest> builder;
    if (rsa) builder = std::make_unique<keystead::CertificateSigningRequestRSA>(kCommonName, kSerialNumber, kEmail);
    else builder = std::make_unique<keystead::CertificateSigningRequest>(kCommonName, kSerialNumber, kEmail);
    return builder->generateCSR(publicRaw, key.privateKey);
}

int opensslRequest(EVP_PKEY* publicKey, EVP_PKEY* privateKey) {
    platform::ossl::X509Req req(X509_REQ_new());
    X509_REQ_set_version(req.get(), 0);
    X509_NAME* name = X509_REQ_get_subject_name(req.get());
    X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING,
                               reinterpret_cast<const unsigned char*>(kCommonName.data()), static_cast<int>(kCommonName.size()), -1, 0);
    X509_NAME_add_entry_by_NID(name, NID_serialNumber, V_ASN1_UTF8STRING,
                               reinterpret_cast<const unsigned char*>(kSerialNumber.data()), static_cast<int>(kSerialNumber.size()), -1, 0);
    X509_NAME_add_entry_by_NID(name, NID_pkcs9_emailAddress, V_ASN1_UTF8STRING,
                               reinterpret_cast<const unsigned char*>(kEmail.data()), static_cast<int>(kEmail.size()), -1, 0);
    X509_REQ_set_pubkey(req.get(), publicKey);
    if (X509_REQ_sign(req.get(), privateKey, EVP_sha256()) <= 0) return -1;
    unsigned char* der = nullptr;
    const int length = i2d_X509_REQ(req.get(), &der);
    OPENSSL_free(der);
    return length;
}

void BM_CSR(benchmark::State& state, bool rsa) {
    const KeyPair& key = rsa ? rsaKey() : ecKey();
    // OpenSSL's own key objects of the same key pair.
    PKey publicKey(EVP_PKEY_dup(key.publicKey->evpKey()));
    PKey privateKey(EVP_PKEY_dup(key.privateKey->evpKey()));
    QuietStdout quiet;
    if (keysteadRequest(rsa, key).empty() || opensslRequest(publicKey.get(), privateKey.get()) <= 0) {
        orvella_bench::failBeforeLoop(state, "no request");
        return;
    }
    orvella_bench::compare(
        state, [&] { benchmark::DoNotOptimize(keysteadRequest(rsa, key)); },
        [&] { benchmark::DoNotOptimize(opensslRequest(publicKey.get(), privateKey.get())); });
}

double percentile95(const std::vector<double>& values) {
    if (values.empty()) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t rank = (95 * sorted.size() + 99) / 100;  // nearest rank
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

void BM_RSA2048_KeyGeneration(benchmark::State& state) {
    orvella_bench::compare(
        state,
        [] {
            Value parameters;
            parameters.set(sec::kSecAttrKeyType, sec::kSecAttrKeyTypeRSA);
            parameters.set(sec::kSecAttrKeySizeInBits, 2048);
            sec::SecKeyRef publicKey, privateKey;
            if (sec::SecKeyGeneratePair(parameters, &publicKey, &privateKey) != sec::errSecSuccess) std::abort();
            benchmark::DoNotOptimize(privateKey.get());
        },
        [] { PKey key(EVP_RSA_gen(2048)); benchmark::DoNotOptimize(key.get()); });
    state.counters["library_ms"] = state.counters["library_us"] / 1000.0;
    state.counters["baseline_ms"] = state.counters["baseline_us"] / 1000.0;
}

void summary(const orvella_bench::Results& r) {
    for (const char* name : {"CSR/EC256", "CSR/RSA2048"}) {
        auto it = r.find(name);
        if (it != r.end()) orvella_bench::summaryLine(std::string(name) + " (ratio)", it->second.at("ratio"), 0.8, true);
    }
    auto keys = r.find("KeyGeneration/RSA2048");
    if (keys != r.end()) {
        const auto& v = keys->second;
        std::printf("  %-46s library %.1f ms median (p95 %.1f), OpenSSL %.1f ms median (p95 %.1f)\n",
                    "RSA-2048 key generation", v.at("library_ms").median, v.at("library_ms").p95,
                    v.at("baseline_ms").median, v.at("baseline_ms").p95);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Keys live in memory only; the data directory is a throw-away one all the same.
    char templ[] = "/tmp/bench-csr-XXXXXX";
    const char* dir = ::mkdtemp(templ);
    if (dir) platform::foundation::DataDirectory::setPath(dir);

    for (bool rsa : {false, true})
        orvella_bench::repeated(benchmark::RegisterBenchmark(rsa ? "CSR/RSA2048" : "CSR/EC256", BM_CSR, rsa)
                                    ->UseManualTime()->Unit(benchmark::kMicrosecond));
    // One key pair per repetition: the 95th percentile is taken over 25 of them.
    orvella_bench::repeated(benchmark::RegisterBenchmark("KeyGeneration/RSA2048", BM_RSA2048_KeyGeneration), 25)
        ->ComputeStatistics("p95", percentile95)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const int status = orvella_bench::runAll(argc, argv, summary);

    if (dir) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return status;
}
