// Certificate requests: the key library's builder beside OpenSSL's X509_REQ functions building
// the same request (same subject as UTF8String, same key, SHA-256 signature) in the same
// program, reported as a ratio; and RSA-2048 key generation as median and 95th percentile.
//
// ratio = OpenSSL time / Keystead time per request (1.0: as fast; target 0.8 or more).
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

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "Keystead/CertificateSigningRequest.h"
#include "Keystead/CertificateSigningRequestRSA.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/Value.h"
#include "platform/security/SecKey.h"
#include "platform/security/SecurityTypes.h"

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

void BM_Keystead_CSR(benchmark::State& state, bool rsa) {
    const KeyPair& key = rsa ? rsaKey() : ecKey();
    QuietStdout quiet;
    for (auto _ : state) {
        std::unique_ptr<keystead::CertificateSigningRequest> builder;
        if (rsa) builder = std::make_unique<keystead::CertificateSigningRequestRSA>(kCommonName, kSerialNumber, kEmail);
        else builder = std::make_unique<keystead::CertificateSigningRequest>(kCommonName, kSerialNumber, kEmail);
        Bytes der = builder->generateCSR(key.publicRaw, key.privateKey);
        if (der.empty()) state.SkipWithError("no request");
        benchmark::DoNotOptimize(der);
    }
}

struct ReqDeleter {
    void operator()(X509_REQ* r) const { X509_REQ_free(r); }
};

void BM_OpenSSL_X509_REQ(benchmark::State& state, bool rsa) {
    const KeyPair& key = rsa ? rsaKey() : ecKey();
    // The same ready key pair: the public half for the request, the private half to sign.
    EVP_PKEY* publicKey = key.publicKey->evpKey();
    EVP_PKEY* pkey = key.privateKey->evpKey();
    for (auto _ : state) {
        std::unique_ptr<X509_REQ, ReqDeleter> req(X509_REQ_new());
        X509_REQ_set_version(req.get(), 0);
        X509_NAME* name = X509_REQ_get_subject_name(req.get());
        X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING,
                                   reinterpret_cast<const unsigned char*>(kCommonName.data()), static_cast<int>(kCommonName.size()), -1, 0);
        X509_NAME_add_entry_by_NID(name, NID_serialNumber, V_ASN1_UTF8STRING,
                                   reinterpret_cast<const unsigned char*>(kSerialNumber.data()), static_cast<int>(kSerialNumber.size()), -1, 0);
        X509_NAME_add_entry_by_NID(name, NID_pkcs9_emailAddress, V_ASN1_UTF8STRING,
                                   reinterpret_cast<const unsigned char*>(kEmail.data()), static_cast<int>(kEmail.size()), -1, 0);
        X509_REQ_set_pubkey(req.get(), publicKey);
        if (X509_REQ_sign(req.get(), pkey, EVP_sha256()) <= 0) state.SkipWithError("X509_REQ_sign failed");
        unsigned char* der = nullptr;
        const int length = i2d_X509_REQ(req.get(), &der);
        benchmark::DoNotOptimize(length);
        OPENSSL_free(der);
    }
}

BENCHMARK_CAPTURE(BM_Keystead_CSR, EC256, false);
BENCHMARK_CAPTURE(BM_OpenSSL_X509_REQ, EC256, false);
BENCHMARK_CAPTURE(BM_Keystead_CSR, RSA2048, true);
BENCHMARK_CAPTURE(BM_OpenSSL_X509_REQ, RSA2048, true);

double percentile95(const std::vector<double>& values) {
    if (values.empty()) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t rank = (95 * sorted.size() + 99) / 100;  // nearest rank
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

void BM_RSA2048_KeyGeneration_Keystead(benchmark::State& state) {
    for (auto _ : state) {
        KeyPair pair = generate(true, 2048);
        benchmark::DoNotOptimize(pair.publicRaw);
    }
}
BENCHMARK(BM_RSA2048_KeyGeneration_Keystead)
    ->Iterations(1)
    ->Repetitions(25)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_RSA2048_KeyGeneration_OpenSSL(benchmark::State& state) {
    for (auto _ : state) {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        benchmark::DoNotOptimize(key);
        EVP_PKEY_free(key);
    }
}
BENCHMARK(BM_RSA2048_KeyGeneration_OpenSSL)
    ->Iterations(1)
    ->Repetitions(25)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Prints the usual table and then the ratios of the request benchmarks.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::cout << "\nCertificate request, OpenSSL time / Keystead time (target 0.8 or more):\n";
        for (const char* key : {"EC256", "RSA2048"}) {
            const auto ours = times_.find(std::string("BM_Keystead_CSR/") + key);
            const auto theirs = times_.find(std::string("BM_OpenSSL_X509_REQ/") + key);
            if (ours == times_.end() || theirs == times_.end() || ours->second <= 0) continue;
            const double ratio = theirs->second / ours->second;
            std::cout << "  " << key << ": " << ratio << (ratio >= 0.8 ? "  (met)" : "  (below target)") << "\n";
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // Keys live in memory only; the data directory is a throw-away one all the same.
    char templ[] = "/tmp/bench-csr-XXXXXX";
    const char* dir = ::mkdtemp(templ);
    if (dir) platform::foundation::DataDirectory::setPath(dir);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (dir) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return 0;
}
