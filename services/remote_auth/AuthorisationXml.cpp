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

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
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
    if (xml.find("DeviceID") == std::string::npos) return xml;
    std::string out = xml;
    auto current = deviceId(xml);
    if (current && !current->empty()) {
        const std::string open = "<DeviceID>";
        std::size_t start = out.find(open);
        if (start == std::string::npos) return out;
        start += open.size();
        std::size_t end = out.find("</DeviceID>", start);
        if (end == std::string::npos) return out;
        std::string old = out.substr(start, end - start);
        replaceAll(out, old, id);
        return out;
    }
    const std::string filled = "<DeviceID>" + id + "</DeviceID>";
    if (out.find("</DeviceID>") != std::string::npos) replaceAll(out, "<DeviceID></DeviceID>", filled);
    else if (out.find("<DeviceID/>") != std::string::npos) replaceAll(out, "<DeviceID/>", filled);
    return out;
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
