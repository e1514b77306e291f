#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zephal {

// How a device reads a fetched authorisation request before it shows it and offers to sign it:
// the display text of its XML and the name of its digest. A request without a display text, or
// with a digest name outside these, is one the device shows no Authorise for and never signs.
//
// The stand-in remote-authorisation service reads a request by this same code before it hands it
// out (the library ZephalSignedXML, which both link), so that it hands out only requests a device
// can approve.
//
// Plain text in, plain text out: no state, any thread.
class RequestXMLReader {
public:
    // The display text of a request's XML: the text of the DisplayText inside the MetaData of the
    // root element, read by the platform's XML reader (foundation::XMLDocumentReader: no document
    // type, no entity but the five predefined ones and character references, references
    // resolved, CDATA as text, comments skipped, blanks trimmed at both ends). Absent when the
    // text is not XML the reader takes, when the root holds no MetaData or more than one, when
    // that holds no DisplayText or more than one, when the DisplayText holds an element or has
    // an attribute, and when its text is blank.
    static std::optional<std::string> displayText(const std::string& xml);

    // Whether the device signs with the digest of that name: "SHA1", "SHA256", "SHA384" or
    // "SHA512", as written (a request that names none is signed with SHA256).
    static bool isSigningAlgorithm(std::string_view name);
};

}  // namespace zephal
