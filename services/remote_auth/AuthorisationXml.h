#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace services::remote_auth {

// The authorisation request XML that the service hands out and the signed form that comes back,
// read by the code of the device that signs it (the SDK's RequestXMLReader and SignedXMLEditor,
// which the service links), so that the service hands out exactly what a device can sign and
// accepts exactly the text a device signs.
//
// Request: a root element with a "DeviceID" child (sent empty), "MetaData/DisplayText" and an
// "AuthorisationData" element. The device fills its id into the root's first DeviceID child when
// that holds nothing but text, signs that text, and puts
// "<Signature><DigestMethod>A</DigestMethod><SignatureValue>S</SignatureValue></Signature>" in
// front of the closing tag of the first AuthorisationData element (S in Base64 lines of 64
// characters joined by CR LF).
class AuthorisationXml {
public:
    struct Signature {
        std::string digestMethod;
        std::string signatureValue;  // as sent
    };

    static std::string build(std::int64_t transactionId, const std::string& userId, const std::string& displayText,
                             const std::string& nonce, const std::string& createdAt);
    // True when both the service and the device read the text as well formed: well-formed XML
    // without a document type declaration (entities are never expanded beyond the five
    // predefined ones and character references), whose markup the device's editor reads as well
    // formed too (nothing but blanks, comments and declarations outside the root, for one).
    static bool isAcceptable(const std::string& xml);
    // Acceptable, and a device shows and signs it: the device reads a display text in it
    // (RequestXMLReader: text only, references declared, not blank) and it has an
    // AuthorisationData element with a closing tag to put the signature in front of.
    static bool isSignable(const std::string& xml);
    // Whether a device signs with the digest of that name (RequestXMLReader).
    static bool isSigningAlgorithm(const std::string& name);
    // The text a device with that id signs: the request with the id filled in as the device
    // fills it (a DeviceID that holds more than text, a comment say, stays as it is).
    static std::string filledBy(const std::string& xml, const std::string& deviceId);
    // The signature in `signedXml` when that is exactly `unsignedXml` with a Signature element
    // put in where the device puts it: absent for any other text. The value is the caller's to
    // read (Base64, in lines or not).
    static std::optional<Signature> signatureOf(const std::string& signedXml, const std::string& unsignedXml);
};

}  // namespace services::remote_auth
