#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Keystead/DerWriter.h"
#include "platform/foundation/Value.h"
#include "platform/security/SecKey.h"

namespace keystead {

// Builds a signed PKCS#10 certificate request (DER) for an EC key: the subject of up to three
// UTF8String attributes (commonName, serialNumber, emailAddress, in that order), the
// SubjectPublicKeyInfo, empty attributes, signed with ecdsa-with-SHA256 by the shared
// SigningManager. One builder per request; it keeps only its subject values.
class CertificateSigningRequest {
public:
    using Bytes = platform::foundation::Bytes;
    using Text = std::optional<std::string>;

    CertificateSigningRequest(Text commonName, Text serialNumber, Text emailAddress);
    virtual ~CertificateSigningRequest() = default;

    const Text& commonName() const { return commonName_; }
    const Text& serialNumber() const { return serialNumber_; }
    const Text& emailAddress() const { return emailAddress_; }

    // Complete OBJECT IDENTIFIER elements of the subject attributes.
    static const Bytes& OBJECT_commonName();     // 2.5.4.3
    static const Bytes& OBJECT_serialNumber();   // 2.5.4.5
    static const Bytes& OBJECT_emailAddress();   // 1.2.840.113549.1.9.1
    // AlgorithmIdentifier of ecdsa-with-SHA256, no parameters.
    static const Bytes& SEQUENCE_OBJECT_sha256WithECEncryption();
    static constexpr std::uint8_t SEQUENCE_tag = DerWriter::SEQUENCE_tag;
    static constexpr std::uint8_t SET_tag = DerWriter::SET_tag;

    // The DER request signed with the private key; empty when the public key cannot be
    // formatted or the signature fails. The builder does not check that the keys match.
    virtual Bytes generateCSR(const Bytes& publicKeyData, const platform::security::SecKeyRef& privateKey);
    // The DER CertificationRequestInfo; empty when the public key cannot be formatted.
    virtual Bytes buildCertificationRequestInfo(const Bytes& publicKeyData);
    // The SubjectPublicKeyInfo DER of the key's external representation; empty when it
    // cannot be formatted (an EC point of a length that fits no supported curve).
    virtual Bytes formattedPublicKey(const Bytes& publickey);

    // The DER writer's steps, offered by the builder as well.
    void appendSubjectItem(const Bytes& what, const std::string& value, Bytes& buffer) const { DerWriter::appendSubjectItem(what, value, buffer); }
    void appendUTF8String(const std::string& string, Bytes& buffer) const { DerWriter::appendUTF8String(string, buffer); }
    void appendDERLength(std::int64_t length, Bytes& buffer) const { DerWriter::appendDERLength(length, buffer); }
    void appendBITSTRING(const Bytes& data, Bytes& buffer) const { DerWriter::appendBITSTRING(data, buffer); }
    void enclose(Bytes& buffer, std::uint8_t by) const { DerWriter::enclose(buffer, by); }
    void prependByte(std::uint8_t byte, Bytes& buffer) const { DerWriter::prependByte(byte, buffer); }
    std::int64_t derEncodingGetSizeFrom(const Bytes& buffer, std::int64_t& at) const { return DerWriter::derEncodingGetSizeFrom(buffer, at); }

protected:
    // What tells the RSA builder from this one.
    virtual std::string signingKeyType() const;          // "EC"
    virtual const std::string& publicKeyType() const;    // the platform's EC key-type text
    virtual const Bytes& signatureAlgorithm() const;     // ecdsa-with-SHA256

private:
    Text commonName_;
    Text serialNumber_;
    Text emailAddress_;
};

}  // namespace keystead
