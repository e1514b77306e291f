/*
 * Parses XML text with pugixml and turns its root element into a Value tree. parse() loads the
 * buffer with reference resolving switched off and the document type kept as a node, checks the
 * top level for exactly one root element, then hands it to convert(). convert() walks the elements
 * recursively, resolves references through decodeReferences() and merges repeated names into lists
 * through addMember(). Both public entry points share parse() and differ only in whether the root
 * value is wrapped under the root element's name.
 */
#include "platform/foundation/XMLDocumentReader.h"

#include <cstdint>
#include <cstring>

#include <pugixml.hpp>

namespace platform::foundation {

namespace {

// Encodes one code point as one to four UTF-8 bytes; the only caller passes values already checked
// to be 1..0x10FFFF outside the surrogates. For example 0xE9 takes the two-byte branch and gives
// 0xC3 0xA9.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Resolves the predefined entities and character references of raw text; any other entity
// reference refuses the document.
bool decodeReferences(const char* raw, std::string& out, std::string& error) {
    for (const char* p = raw; *p;) {
        if (*p != '&') {
            out += *p++;
            continue;
        }
        // The reference runs to the next semicolon anywhere in the rest of the text; with none
        // left, the whole text is refused rather than copied as is.
        const char* semi = std::strchr(p, ';');
        if (!semi) {
            error = "unterminated reference";
            return false;
        }
        std::string name(p + 1, semi);
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            // Only a lowercase x marks hexadecimal: "&#x41;" gives digits "41" and cp 65, while
            // "&#X41;" takes the decimal path and fails on the X.
            bool hex = name[1] == 'x';
            std::string digits = name.substr(hex ? 2 : 1);
            // At most eight digits keeps cp from wrapping before the range check: eight hex digits
            // reach at most 0xFFFFFFFF, eight decimal digits 99999999.
            if (digits.empty() || digits.size() > 8) {
                error = "bad character reference";
                return false;
            }
            std::uint32_t cp = 0;
            for (char c : digits) {
                int d;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                else {
                    error = "bad character reference";
                    return false;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
            }
            // Zero, values past the Unicode range and surrogate halves are refused, so appendUtf8
            // only sees encodable scalar values.
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                error = "bad character reference";
                return false;
            }
            appendUtf8(out, cp);
        } else {
            // Any other name ends here, including "#" alone and the empty name of "&;".
            error = "entity reference &" + name + "; refused";
            return false;
        }
        p = semi + 1;
    }
    return true;
}

// Trims only space, tab, CR and LF; a text made only of these becomes empty, which later lets the
// element be dropped.
std::string trimBlanks(const std::string& s) {
    const char* blanks = " \t\r\n";
    auto b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// The first occurrence of a key is stored as is, the second turns the entry into a two-element
// array, later ones append. convert only yields texts or dictionaries, so an array entry is always
// a list built here. Attributes, child elements and the text key share one dictionary, so an
// attribute and a child of the same name merge into one list, attribute first.
void addMember(Dictionary& dict, const std::string& key, Value value) {
    auto it = dict.find(key);
    if (it == dict.end()) {
        dict.emplace(key, std::move(value));
    } else if (it->second.isArray()) {
        it->second.append(std::move(value));
    } else {
        Value list;
        list.append(std::move(it->second));
        list.append(std::move(value));
        it->second = std::move(list);
    }
}

// Converts an element; an absent Value means the element is dropped.
bool convert(const pugi::xml_node& element, int depth, Value& result, std::string& error) {
    // Depth starts at 1 for the root, so the root plus 255 nested levels pass and an element at
    // depth 257 refuses the whole document.
    if (depth > XMLDocumentReader::kMaxDepth) {
        error = "document nested too deeply";
        return false;
    }
    std::string text;
    Dictionary dict;
    // Any attribute or child element marks the element structured, even when every child is later
    // dropped; such an element yields a dictionary or nothing, never plain text.
    bool structured = false;
    for (pugi::xml_attribute attr : element.attributes()) {
        std::string value;
        if (!decodeReferences(attr.value(), value, error)) return false;
        addMember(dict, attr.name(), Value(std::move(value)));
        structured = true;
    }
    // Text pieces around child elements are joined in order before trimming: "<a> x <b/> y </a>"
    // gives the text "x  y". CDATA is copied without resolving references.
    for (pugi::xml_node child : element.children()) {
        switch (child.type()) {
            case pugi::node_pcdata:
                if (!decodeReferences(child.value(), text, error)) return false;
                break;
            case pugi::node_cdata:
                text += child.value();
                break;
            case pugi::node_element: {
                structured = true;
                Value childValue;
                if (!convert(child, depth + 1, childValue, error)) return false;
                if (!childValue.isAbsent()) addMember(dict, child.name(), std::move(childValue));
                break;
            }
            // A document type node met among an element's children is refused just as at the top
            // level.
            case pugi::node_doctype:
                error = "document type declaration refused";
                return false;
            default:
                break;
        }
    }
    text = trimBlanks(text);
    if (!structured) {
        // An unstructured element whose trimmed text is empty leaves result absent, which tells
        // the caller to drop it.
        if (!text.empty()) result = Value(std::move(text));
        return true;
    }
    // The element's own text is added after all children, so it joins the end of a list when a
    // child or attribute is also named "text".
    if (!text.empty()) addMember(dict, XMLDocumentReader::kTextNodeKey, Value(std::move(text)));
    if (!dict.empty()) result = Value(std::move(dict));
    return true;
}

bool parse(const std::string& xml, std::string& rootName, Value& rootValue, std::string& error) {
    // The document type is kept as a node so that it can be refused; references are left raw
    // and resolved by decodeReferences, so that no entity is ever expanded.
    unsigned flags = (pugi::parse_default | pugi::parse_doctype) & ~pugi::parse_escapes;
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), flags, pugi::encoding_utf8);
    // pugixml's own parse errors are passed on as its description text.
    if (!parsed) {
        error = parsed.description();
        return false;
    }
    pugi::xml_node root;
    // Only document type, element and text nodes are checked at the top level; any other kind of
    // top-level node is let through.
    for (pugi::xml_node node : doc.children()) {
        if (node.type() == pugi::node_doctype) {
            error = "document type declaration refused";
            return false;
        }
        if (node.type() == pugi::node_element) {
            if (root) {
                error = "more than one root element";
                return false;
            }
            root = node;
        } else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            error = "text outside the root element";
            return false;
        }
    }
    if (!root) {
        error = "no root element";
        return false;
    }
    rootName = root.name();
    return convert(root, 1, rootValue, error);
}

}  // namespace

std::optional<Value> XMLDocumentReader::dictionaryForXMLString(const std::string& xml, std::string* error) {
    std::string name, why;
    Value value;
    if (!parse(xml, name, value, why)) {
        if (error) *error = why;
        return std::nullopt;
    }
    // A root dropped as empty gives an empty dictionary, not a failure.
    Value result = Value(Dictionary{});
    if (!value.isAbsent()) result.set(name, std::move(value));
    return result;
}

std::optional<Value> XMLDocumentReader::rootElementValue(const std::string& xml, std::string* error) {
    std::string name, why;
    Value value;
    if (!parse(xml, name, value, why)) {
        if (error) *error = why;
        return std::nullopt;
    }
    // May hold an absent Value when the root was dropped, which callers must tell apart from
    // std::nullopt.
    return value;
}

}  // namespace platform::foundation
