/*
 * Turns raw public-key bytes into SubjectPublicKeyInfo DER by prefixing fixed headers. An EC point
 * gets the ready-made header for its curve, while an RSA key gets headers whose length octets are
 * computed from its size. The PEM exporters run the matching DER exporter and wrap its Base64 in
 * begin and end lines. The generic entry points dispatch on the platform key-type text and pass
 * the key size on; both exporters ignore it. Certificate import goes from bytes to certificate, to
 * trust object, to evaluation, and only then to the key.
 */
#include "Keystead/CryptoExportImportManager.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <string_view>

#include "Keystead/DerWriter.h"
#include "platform/foundation/Base64.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecurityTypes.h"

namespace keystead {

namespace sec = platform::security;
using platform::foundation::Base64;
using Bytes = CryptoExportImportManager::Bytes;

namespace {

// SubjectPublicKeyInfo prefixes up to and including the BIT STRING's unused-bits octet.
constexpr std::array<std::uint8_t, 26> kCryptoExportImportManagerSecp256r1header = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
    0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
constexpr std::array<std::uint8_t, 23> kCryptoExportImportManagerSecp384r1header = {
    0x30, 0x76, 0x30, 0x10, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02,
    0x01, 0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x22, 0x03, 0x62, 0x00};
constexpr std::array<std::uint8_t, 25> kCryptoExportImportManagerSecp521r1header = {
    0x30, 0x81, 0x9B, 0x30, 0x10, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02,
    0x01, 0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x23, 0x03, 0x81, 0x86, 0x00};
// Uncompressed point lengths of the three curves.
constexpr std::size_t kSecp256r1PointLen = 65;
constexpr std::size_t kSecp384r1PointLen = 97;
constexpr std::size_t kSecp521r1PointLen = 133;
// AlgorithmIdentifier of rsaEncryption with NULL parameters.
constexpr std::array<std::uint8_t, 15> kCryptoExportImportManagerRSAOIDHeader = {
    0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
constexpr std::uint8_t kCryptoExportImportManagerASNHeaderSequenceMark = 0x30;
constexpr std::uint8_t kCryptoExportImportManagerASNHeaderBitstringMark = 0x03;
// Sizes the scratch buffers for length octets; a length never takes more than 9 of them.
constexpr std::size_t kCryptoExportImportManagerASNHeaderLengthForRSA = 15;
constexpr std::string_view kCryptoExportImportManagerPublicKeyInitialTag = "-----BEGIN PUBLIC KEY-----\n";
constexpr std::string_view kCryptoExportImportManagerPublicKeyFinalTag = "-----END PUBLIC KEY-----";
constexpr std::size_t kCryptoExportImportManagerPublicNumberOfCharactersInALine = 64;

// Puts the header bytes followed by the key into one allocation.
template <std::size_t N>
Bytes concat(const std::array<std::uint8_t, N>& header, const Bytes& key) {
    Bytes out;
    out.reserve(N + key.size());
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), key.begin(), key.end());
    return out;
}

}  // namespace

sec::SecKeyRef CryptoExportImportManager::importPublicKeyReferenceFromDERCertificate(const Bytes& certificateData) {
    sec::SecCertificateRef certificate = sec::SecCertificateCreateWithData(certificateData);
    if (!certificate) return nullptr;
    std::cout << "Successfully generated a valid certificate reference from the data.\n";

    sec::SecTrustRef trust;
    // The trust object is built over this single certificate, and its evaluation decides whether
    // the key is returned.
    sec::OSStatus status = sec::SecTrustCreateWithCertificates({certificate}, "", &trust);
    std::cout << "Generating a SecTrust reference from the certificate: " << status << '\n';
    if (status != sec::errSecSuccess || !trust) return nullptr;

    sec::OSStatus evaluation = sec::errSecSuccess;
    const bool trusted = sec::SecTrustEvaluateWithError(trust, &evaluation);
    // A passing evaluation logs success whatever the status slot holds; a failing one logs the
    // status slot as the call left it.
    if (trusted) evaluation = sec::errSecSuccess;
    std::cout << "Evaluating the obtained SecTrust reference: " << evaluation << '\n';
    if (!trusted) return nullptr;

    // The key is copied from the evaluated trust object, not parsed from the bytes.
    sec::SecKeyRef key = sec::SecTrustCopyKey(trust);
    std::cout << "Got public key reference: " << (key ? key->description() : std::string("(null)")) << '\n';
    return key;
}

std::optional<Bytes> CryptoExportImportManager::exportPublicKeyToDER(const Bytes& rawPublicKeyBytes, const std::string& keyType,
                                                                     std::int64_t keySize) {
    // Matching is on the platform constants; the key size is handed on, but both per-type
    // exporters leave it unnamed and unused.
    if (keyType == sec::kSecAttrKeyTypeEC) return exportECPublicKeyToDER(rawPublicKeyBytes, keyType, keySize);
    if (keyType == sec::kSecAttrKeyTypeRSA) return exportRSAPublicKeyToDER(rawPublicKeyBytes, keyType, keySize);
    return std::nullopt;
}

std::optional<std::string> CryptoExportImportManager::exportPublicKeyToPEM(const Bytes& rawPublicKeyBytes, const std::string& keyType,
                                                                           std::int64_t keySize) {
    if (keyType == sec::kSecAttrKeyTypeEC) return exportECPublicKeyToPEM(rawPublicKeyBytes, keyType, keySize);
    if (keyType == sec::kSecAttrKeyTypeRSA) return exportRSAPublicKeyToPEM(rawPublicKeyBytes, keyType, keySize);
    return std::nullopt;
}

Bytes CryptoExportImportManager::exportRSAPublicKeyToDER(const Bytes& rawPublicKeyBytes, const std::string&, std::int64_t) {
    std::array<std::uint8_t, kCryptoExportImportManagerASNHeaderLengthForRSA> bitstringLength{};
    // The BIT STRING holds one unused-bits octet before the key, hence the + 1.
    const int bitstringLengthSize =
        encodeASN1LengthParameter(static_cast<std::int64_t>(rawPublicKeyBytes.size()) + 1, bitstringLength);
    // Content is the algorithm element, the BIT STRING tag, its length octets, the unused-bits
    // octet and the key. For a 270-byte key, BIT STRING length 271 encodes as 82 01 0F (3 octets),
    // and content 15 + 1 + 3 + 1 + 270 = 290 encodes as 82 01 22, for a total of 1 + 3 + 290 = 294
    // bytes.
    const std::size_t contentLength =
        kCryptoExportImportManagerRSAOIDHeader.size() + 1 + bitstringLengthSize + 1 + rawPublicKeyBytes.size();
    std::array<std::uint8_t, kCryptoExportImportManagerASNHeaderLengthForRSA> sequenceLength{};
    const int sequenceLengthSize = encodeASN1LengthParameter(static_cast<std::int64_t>(contentLength), sequenceLength);

    Bytes out;
    // Reserved to the exact final size.
    out.reserve(1 + sequenceLengthSize + contentLength);
    out.push_back(kCryptoExportImportManagerASNHeaderSequenceMark);
    out.insert(out.end(), sequenceLength.begin(), sequenceLength.begin() + sequenceLengthSize);
    out.insert(out.end(), kCryptoExportImportManagerRSAOIDHeader.begin(), kCryptoExportImportManagerRSAOIDHeader.end());
    out.push_back(kCryptoExportImportManagerASNHeaderBitstringMark);
    out.insert(out.end(), bitstringLength.begin(), bitstringLength.begin() + bitstringLengthSize);
    out.push_back(0x00);
    out.insert(out.end(), rawPublicKeyBytes.begin(), rawPublicKeyBytes.end());
    return out;
}

std::string CryptoExportImportManager::exportRSAPublicKeyToPEM(const Bytes& rawPublicKeyBytes, const std::string& keyType,
                                                               std::int64_t keySize) {
    return PEMKeyFromDERKey(exportRSAPublicKeyToDER(rawPublicKeyBytes, keyType, keySize));
}

int CryptoExportImportManager::bytesNeededForRepresentingInteger(std::int64_t value) {
    // Finds the smallest i with value < 2^(8·i): 255 gives 1, 256 gives 2, and anything from 2^56
    // up gives 8.
    if (value <= 0) return 0;
    const auto v = static_cast<std::uint64_t>(value);
    for (int i = 1; i < 8; ++i) {
        if (v < (std::uint64_t{1} << (8 * i))) return i;
    }
    return 8;
}

int CryptoExportImportManager::encodeASN1LengthParameter(std::int64_t length, std::span<std::uint8_t> buffer) {
    Bytes octets;
    // Delegates to DerWriter so that both length encoders give identical octets.
    DerWriter::appendDERLength(length, octets);  // nothing for a negative length
    // Nothing is copied unless every octet fits, so the buffer is left as it was on failure.
    if (octets.empty() || octets.size() > buffer.size()) return 0;
    std::copy(octets.begin(), octets.end(), buffer.begin());
    return static_cast<int>(octets.size());
}

std::optional<Bytes> CryptoExportImportManager::exportECPublicKeyToDER(const Bytes& rawPublicKeyBytes, const std::string&,
                                                                       std::int64_t) {
    // The platform's description of a data object, without its bytes.
    std::cout << "Exporting EC raw key: {length = " << rawPublicKeyBytes.size() << "}\n";
    // Only the uncompressed form (leading 04) is accepted; compressed or empty input yields an
    // absent result.
    if (rawPublicKeyBytes.empty() || rawPublicKeyBytes.front() != 0x04) return std::nullopt;
    // The length alone picks the header, since each length is the 04 marker plus two coordinates:
    // 65 = 1 + 2·32, 97 = 1 + 2·48, 133 = 1 + 2·66. Each header's lengths are fixed for that exact
    // point size.
    switch (rawPublicKeyBytes.size()) {
        case kSecp256r1PointLen: return concat(kCryptoExportImportManagerSecp256r1header, rawPublicKeyBytes);
        case kSecp384r1PointLen: return concat(kCryptoExportImportManagerSecp384r1header, rawPublicKeyBytes);
        case kSecp521r1PointLen: return concat(kCryptoExportImportManagerSecp521r1header, rawPublicKeyBytes);
        default: return std::nullopt;
    }
}

std::optional<std::string> CryptoExportImportManager::exportECPublicKeyToPEM(const Bytes& rawPublicKeyBytes, const std::string& keyType,
                                                                             std::int64_t keySize) {
    auto der = exportECPublicKeyToDER(rawPublicKeyBytes, keyType, keySize);
    if (!der) return std::nullopt;
    return PEMKeyFromDERKey(*der);
}

std::string CryptoExportImportManager::PEMKeyFromDERKey(const Bytes& derKey) {
    const std::string base64 = Base64::encode(derKey);
    std::string pem;
    // Reserves one line feed per full 64-character line plus one, matching the loop below.
    pem.reserve(kCryptoExportImportManagerPublicKeyInitialTag.size() + base64.size() +
                base64.size() / kCryptoExportImportManagerPublicNumberOfCharactersInALine + 1 +
                kCryptoExportImportManagerPublicKeyFinalTag.size());
    pem.append(kCryptoExportImportManagerPublicKeyInitialTag);
    // Each pass takes up to 64 characters, so a final short line still gets its line feed; 392
    // characters give six full lines and one of 8.
    for (std::size_t pos = 0; pos < base64.size(); pos += kCryptoExportImportManagerPublicNumberOfCharactersInALine) {
        pem.append(base64, pos, kCryptoExportImportManagerPublicNumberOfCharactersInALine);
        pem.push_back('\n');
    }
    pem.append(kCryptoExportImportManagerPublicKeyFinalTag);
    return pem;
}

}  // namespace keystead
