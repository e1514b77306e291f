/*
 * Builds the authorisation request text and checks requests and signed replies against both
 * pugixml and the device SDK's own readers, so a text passes only when both sides read it the same
 * way. build writes the request. isAcceptable and isSignable parse it and run the SDK checks.
 * signatureOf takes a signed reply apart against the unsigned request it must extend.
 */
#include "services/remote_auth/AuthorisationXml.h"

#include <string_view>

#include <pugixml.hpp>

#include "ZephalMobileSDK/SignedXML/RequestXMLReader.h"
#include "ZephalMobileSDK/SignedXML/SignedXMLEditor.h"

namespace services::remote_auth {

namespace {

// References stay as written in text because parse_escapes is off. A document type is kept as a
// node so that parse can see it and refuse it.
constexpr unsigned kParseOptions = (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_doctype;

// A document type is kept as a node and refused (pugixml itself refuses one inside an element, and
// any other declaration), as the device's reader does: a comment or CDATA that mentions one is
// no document type.
bool parse(const std::string& xml, pugi::xml_document& doc) {
    pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) return false;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype) return false;
    return doc.document_element() != nullptr;
}

// Escapes what could end element text or start markup; an apostrophe is left alone, as it matters
// only inside single-quoted attributes. Example: a&b<c becomes a&amp;b&lt;c.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string AuthorisationXml::build(std::int64_t id, const std::string& userId, const std::string& displayText,
                                    const std::string& nonce, const std::string& createdAt) {
    // DeviceID stays empty for the device to fill (filledBy); the transaction id is a decimal
    // integer and needs no escaping.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<AuthorisationRequest>\n"
           "  <DeviceID/>\n"
           "  <TransactionID>" + std::to_string(id) + "</TransactionID>\n"
           "  <MetaData>\n"
           "    <DisplayText>" + escape(displayText) + "</DisplayText>\n"
           "  </MetaData>\n"
           "  <AuthorisationData>\n"
           "    <UserID>" + escape(userId) + "</UserID>\n"
           "    <Nonce>" + escape(nonce) + "</Nonce>\n"
           "    <CreatedAt>" + escape(createdAt) + "</CreatedAt>\n"
           "  </AuthorisationData>\n"
           "</AuthorisationRequest>\n";
}

bool AuthorisationXml::isAcceptable(const std::string& xml) {
    pugi::xml_document doc;
    // pugixml runs first and short-circuits, so the SDK's markup check only sees text that is
    // already well-formed XML.
    return parse(xml, doc) && zephal::SignedXMLEditor::isWellFormedMarkup(xml);
}

bool AuthorisationXml::isSignable(const std::string& xml) {
    return isAcceptable(xml) && zephal::SignedXMLEditor::signaturePlace(xml).has_value() &&
           zephal::RequestXMLReader::displayText(xml).has_value();
}

bool AuthorisationXml::isSigningAlgorithm(const std::string& name) {
    return zephal::RequestXMLReader::isSigningAlgorithm(name);
}

std::string AuthorisationXml::filledBy(const std::string& xml, const std::string& deviceId) {
    return zephal::SignedXMLEditor::fillDeviceID(xml, deviceId);
}

std::optional<AuthorisationXml::Signature> AuthorisationXml::signatureOf(const std::string& signedXml,
                                                                         const std::string& unsignedXml) {
    static const std::string open = "<Signature><DigestMethod>";
    static const std::string middle = "</DigestMethod><SignatureValue>";
    static const std::string close = "</SignatureValue></Signature>";
    const auto place = zephal::SignedXMLEditor::signaturePlace(unsignedXml);
    if (!place) return std::nullopt;
    const std::string_view text(signedXml);
    // The unsigned request splits at the signature place; the signed text must start with the part
    // before it and end with the part after it.
    const std::string_view before = std::string_view(unsignedXml).substr(0, *place);
    const std::string_view after = std::string_view(unsignedXml).substr(*place);
    // The length test comes first so that the prefix and suffix cannot overlap. The fixed markup
    // is 25 + 31 + 29 = 85 characters, so with 100 characters before and 40 after, any signed text
    // shorter than 225 is refused.
    if (text.size() < before.size() + open.size() + middle.size() + close.size() + after.size() ||
        !text.starts_with(before) || !text.substr(before.size()).starts_with(open) || !text.ends_with(after) ||
        !text.substr(0, text.size() - after.size()).ends_with(close))
        return std::nullopt;
    const std::string_view element =
        text.substr(before.size() + open.size(), text.size() - after.size() - close.size() - before.size() - open.size());
    // The first middle tag pair splits digest method from value; a value holding that pair again
    // would contain '<' and be refused below.
    const std::size_t split = element.find(middle);
    if (split == std::string_view::npos) return std::nullopt;
    Signature s{std::string(element.substr(0, split)), std::string(element.substr(split + middle.size()))};
    // Refusing '<' keeps comments, CDATA and nested elements out of what the caller reads as plain
    // text.
    if (s.digestMethod.find('<') != std::string::npos || s.signatureValue.find('<') != std::string::npos) return std::nullopt;
    return s;
}

}  // namespace services::remote_auth
