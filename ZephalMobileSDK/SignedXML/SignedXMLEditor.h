#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace zephal {

// Text surgery on an authorisation request's XML: the device id goes into the request and the
// signature is put in front of the closing tag of its AuthorisationData, byte for byte. The text
// is never parsed into a tree and written out again: every byte outside the edited places stays
// as the service sent it, since the service rebuilds the same text to verify the signature.
//
// A small tag scanner finds the places. It steps over comments, CDATA sections, processing
// instructions and declarations, so that markup inside them is never taken for an element, and
// it reads tags strictly: a name, then attributes (each once, a blank before each, a quoted value
// without "<"), then ">" or "/>". An edit is made only when the markup of the whole text is well
// formed (every tag readable, closing tags matching their opening tags, one root element,
// nothing but blanks, comments and declarations outside it); any other text comes back
// unchanged.
//
// Plain text in, plain text out: no state, any thread. The stand-in remote-authorisation service
// reads signed XML by these same rules (the library ZephalSignedXML, which both link), so that it
// hands out only XML a device can sign and accepts exactly the text a device signs.
class SignedXMLEditor {
public:
    using Bytes = platform::foundation::Bytes;

    // Whether the markup of the text is well formed, as above. A UTF-8 byte-order mark may lead.
    static bool isWellFormedMarkup(std::string_view xml);

    // The text with `deviceId` as the text of the root's first DeviceID child. An empty element
    // ("<DeviceID/>", "<DeviceID />", "<DeviceID></DeviceID>", attributes allowed) is filled; an
    // element holding text only gets the id in place of that text. Unchanged when the root has
    // no DeviceID child, when that child holds more than text (an element, a comment, CDATA), or
    // when the markup is not well formed.
    static std::string fillDeviceID(std::string_view xml, std::string_view deviceId);

    // The text with "<Signature><DigestMethod>A</DigestMethod><SignatureValue>S</SignatureValue>
    // </Signature>" in front of the closing tag of the first AuthorisationData element (once);
    // A is `digestMethod`, S the signature as signatureValueLines gives it. Unchanged when there
    // is no such closing tag or the markup is not well formed.
    static std::string insertSignatureElement(std::string_view xml, std::string_view digestMethod, const Bytes& signature);

    // Where insertSignatureElement puts the element: the offset of the closing tag of the first
    // AuthorisationData element. Absent when it would leave the text unchanged.
    static std::optional<std::size_t> signaturePlace(std::string_view xml);

    // The element insertSignatureElement puts in.
    static std::string signatureElement(std::string_view digestMethod, const Bytes& signature);

    // The signature in Base64, in lines of 64 characters joined by CR LF (none after the last).
    static std::string signatureValueLines(const Bytes& signature);
};

}  // namespace zephal
