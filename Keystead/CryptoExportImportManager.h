#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/security/SecKey.h"

namespace keystead {

// Wraps raw public keys as the keychain hands them out (EC: the uncompressed point
// 04 || X || Y of P-256, P-384 or P-521; RSA: the PKCS#1 RSAPublicKey DER) into
// SubjectPublicKeyInfo DER or PEM, and gets a public-key reference out of a DER certificate.
//
// The key-type texts are the platform's constants kSecAttrKeyTypeEC and kSecAttrKeyTypeRSA;
// any other text (the "EC"/"RSA" of KeyPairAttributes included) gives an absent result.
// The EC curve is taken from the point's own length (65, 97 or 133 bytes); a point of any
// other length cannot be wrapped and gives an absent result. The key size argument is kept
// for callers that have one at hand and does not choose the curve.
class CryptoExportImportManager {
public:
    using Bytes = platform::foundation::Bytes;

    CryptoExportImportManager() = default;
    virtual ~CryptoExportImportManager() = default;

    // The public key of the DER certificate, when the bytes are a certificate and its trust
    // evaluation (against the configured anchors) succeeds; absent otherwise.
    virtual platform::security::SecKeyRef importPublicKeyReferenceFromDERCertificate(const Bytes& certificateData);

    virtual std::optional<Bytes> exportPublicKeyToDER(const Bytes& rawPublicKeyBytes, const std::string& keyType, std::int64_t keySize);
    virtual std::optional<std::string> exportPublicKeyToPEM(const Bytes& rawPublicKeyBytes, const std::string& keyType, std::int64_t keySize);

    virtual Bytes exportRSAPublicKeyToDER(const Bytes& rawPublicKeyBytes, const std::string& keyType, std::int64_t keySize);
    virtual std::string exportRSAPublicKeyToPEM(const Bytes& rawPublicKeyBytes, const std::string& keyType, std::int64_t keySize);

    // Bytes needed for the value: 0 for zero and negative values, otherwise 1 to 8.
    virtual int bytesNeededForRepresentingInteger(std::int64_t value);
    // Writes the DER length octets of the length at the start of the buffer and returns how
    // many it wrote (1 to 9); 0 (nothing written) for a negative length or a buffer too small.
    virtual int encodeASN1LengthParameter(std::int64_t length, std::span<std::uint8_t> buffer);

    // Absent when the point's length is none of 65, 97, 133 or it does not start with 04.
    virtual std::optional<Bytes> exportECPublicKeyToDER(const Bytes& rawPublicKeyBytes, const std::string& keyType, std::int64_t keySize);
    virtual std::optional<std::string> exportECPublicKeyToPEM(const Bytes& rawPublicKeyBytes, const std::string& keyType, std::int64_t keySize);

    // RFC 7468 text: the begin line and a line feed, the Base64 in lines of 64 characters each
    // ending in a line feed, and the end line with no line feed after it.
    virtual std::string PEMKeyFromDERKey(const Bytes& derKey);
};

}  // namespace keystead
