#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace services::remote_auth {

// The authorisation request XML that the service hands out and the signed form that comes back.
//
// Request: a root element with a "DeviceID" child (sent empty), "MetaData/DisplayText" and an
// "AuthorisationData" element. Signed form: the same text with the device id in "DeviceID" and,
// in front of every "</AuthorisationData>", the element
// "<Signature><DigestMethod>A</DigestMethod><SignatureValue>S</SignatureValue></Signature>".
class AuthorisationXml {
public:
    struct Signature {
        std::string unsignedXml;   // the text with every Signature element taken out
        std::string digestMethod;
        std::string signatureValue;  // Base64, possibly broken into lines
    };

    static std::string build(std::int64_t transactionId, const std::string& userId, const std::string& displayText,
                             const std::string& nonce, const std::string& createdAt);
    // True when the text is well-formed XML without a document type declaration. Entities are
    // never expanded beyond the five predefined ones and character references.
    static bool isAcceptable(const std::string& xml);
    // The trimmed text of the root element's "DeviceID" child ("" when it is empty); absent when
    // the text has none or is not acceptable XML.
    static std::optional<std::string> deviceId(const std::string& xml);
    // The text with the device id put into the root's "DeviceID" child the way the signing device
    // does it, by changing only that element's text: an empty element ("<DeviceID/>",
    // "<DeviceID></DeviceID>") is filled, an old id is replaced (the same text elsewhere stays);
    // without such a child, or when it holds more than text, the text stays as it is.
    static std::string fillDeviceId(const std::string& xml, const std::string& deviceId);
    // Takes the Signature elements out; absent when there is none, when one is malformed, is not
    // directly in front of "</AuthorisationData>", or when they differ from each other.
    static std::optional<Signature> splitSignature(const std::string& signedXml);
};

}  // namespace services::remote_auth
