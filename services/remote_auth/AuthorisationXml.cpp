#include "services/remote_auth/AuthorisationXml.h"

#include <pugixml.hpp>

namespace services::remote_auth {

namespace {

constexpr unsigned kParseOptions = (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_doctype;

bool parse(const std::string& xml, pugi::xml_document& doc) {
    if (xml.find("<!DOCTYPE") != std::string::npos || xml.find("<!ENTITY") != std::string::npos) return false;
    pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) return false;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype) return false;
    return doc.document_element() != nullptr;
}

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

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
    return parse(xml, doc);
}

std::optional<std::string> AuthorisationXml::deviceId(const std::string& xml) {
    pugi::xml_document doc;
    if (!parse(xml, doc)) return std::nullopt;
    pugi::xml_node node = doc.document_element().child("DeviceID");
    if (!node) return std::nullopt;
    return trim(node.text().get());
}

std::string AuthorisationXml::fillDeviceId(const std::string& xml, const std::string& id) {
    pugi::xml_document doc;
    if (!parse(xml, doc)) return xml;
    pugi::xml_node node = doc.document_element().child("DeviceID");
    if (!node) return xml;
    // Only a DeviceID that holds nothing but text is filled.
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() != pugi::node_pcdata) return xml;
    const std::ptrdiff_t name = node.offset_debug();  // just after the "<" of the start tag
    if (name <= 0 || static_cast<std::size_t>(name) >= xml.size()) return xml;
    // The end of the start tag; attribute values may hold ">".
    std::size_t pos = static_cast<std::size_t>(name);
    char quote = 0;
    for (; pos < xml.size(); ++pos) {
        char c = xml[pos];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    if (pos >= xml.size()) return xml;
    const std::string filledEnd = ">" + id + "</DeviceID>";
    if (xml[pos - 1] == '/') {
        // <DeviceID .../> becomes <DeviceID ...>id</DeviceID>.
        return xml.substr(0, pos - 1) + filledEnd + xml.substr(pos + 1);
    }
    const std::size_t content = pos + 1;
    const std::size_t close = xml.find("</DeviceID", content);
    if (close == std::string::npos) return xml;
    return xml.substr(0, content) + id + xml.substr(close);
}

std::optional<AuthorisationXml::Signature> AuthorisationXml::splitSignature(const std::string& signedXml) {
    static const std::string open = "<Signature><DigestMethod>";
    static const std::string middle = "</DigestMethod><SignatureValue>";
    static const std::string close = "</SignatureValue></Signature>";
    static const std::string anchor = "</AuthorisationData>";
    Signature result;
    bool found = false;
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t start = signedXml.find(open, pos);
        if (start == std::string::npos) break;
        std::size_t mid = signedXml.find(middle, start + open.size());
        if (mid == std::string::npos) return std::nullopt;
        std::size_t end = signedXml.find(close, mid + middle.size());
        if (end == std::string::npos) return std::nullopt;
        std::string method = signedXml.substr(start + open.size(), mid - start - open.size());
        std::string value = signedXml.substr(mid + middle.size(), end - mid - middle.size());
        std::size_t after = end + close.size();
        if (signedXml.compare(after, anchor.size(), anchor) != 0) return std::nullopt;
        if (method.find('<') != std::string::npos || value.find('<') != std::string::npos) return std::nullopt;
        if (found && (method != result.digestMethod || value != result.signatureValue)) return std::nullopt;
        result.digestMethod = method;
        result.signatureValue = value;
        found = true;
        out.append(signedXml, pos, start - pos);
        pos = after;
    }
    if (!found) return std::nullopt;
    out.append(signedXml, pos, std::string::npos);
    result.unsignedXml = std::move(out);
    return result;
}

}  // namespace services::remote_auth
