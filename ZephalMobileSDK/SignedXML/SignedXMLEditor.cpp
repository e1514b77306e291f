/*
 * Edits signed request XML as text, without building a tree, so every byte outside the edited spot
 * stays exactly as it came. TagScanner walks the tags in document order. It steps over comments,
 * processing instructions, declarations and CDATA, and notes whether non-blank character data came
 * before each tag. isWellFormedMarkup runs one scan to check nesting, a single root and no text
 * outside it. fillDeviceID and signaturePlace each run that check first, then scan again to find
 * the offset to splice at. insertSignatureElement splices in the element that signatureElement
 * builds, in front of the first AuthorisationData's closing tag.
 */
#include "ZephalMobileSDK/SignedXML/SignedXMLEditor.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/foundation/Base64.h"

namespace zephal {

namespace {

constexpr std::string_view kDeviceIdElement = "DeviceID";
constexpr std::string_view kAuthorisationDataElement = "AuthorisationData";
// The scanner skips a leading UTF-8 byte order mark instead of treating it as text before the
// root.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kLineLength = 64;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Names as XML has them, with every byte of a multi-byte UTF-8 character taken as a letter.
bool isNameStart(char c) {
    // Testing single bytes instead of code points lets any UTF-8 name through without decoding it.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

struct Tag {
    enum class Kind { Start, End, Empty };
    Kind kind;
    std::string_view name;
    std::size_t begin;  // at its "<"
    std::size_t end;    // just after its ">"
    bool textBefore;    // character data other than blanks since the tag before it
};

// Walks the tags of the text in document order (see the header for what it steps over and how
// strictly it reads a tag). next() gives none at the end of the text, and none, with failed(),
// at markup that is not well formed.
class TagScanner {
public:
    explicit TagScanner(std::string_view text) : text_(text) {
        if (text_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
    }

    std::optional<Tag> next() {
        // `text` carries over across skipped comments, instructions and declarations, so data on
        // either side of them still counts as text before the next tag.
        bool text = false;
        while (!failed_ && pos_ < text_.size()) {
            const std::size_t open = text_.find('<', pos_);
            const std::size_t stop = open == std::string_view::npos ? text_.size() : open;
            text = text || std::any_of(text_.begin() + pos_, text_.begin() + stop, [](char c) { return !isBlank(c); });
            if (open == std::string_view::npos) {
                pos_ = text_.size();
                break;
            }
            const std::string_view rest = text_.substr(open);
            if (rest.starts_with("<!--")) {
                skipPast(open + 4, "-->");
            } else if (rest.starts_with("<![CDATA[")) {
                skipPast(open + 9, "]]>");
                // CDATA counts as character data even when it holds only blanks, so it always sets
                // the text flag.
                text = true;
            } else if (rest.starts_with("<?")) {
                skipPast(open + 2, "?>");
            } else if (rest.starts_with("<!")) {
                skipDeclaration(open + 2);
            } else if (auto tag = tagAt(open)) {
                tag->textBefore = text;
                return tag;
            } else {
                // A '<' that starts no comment, CDATA, instruction, declaration or valid tag fails
                // the scan for good, because failed_ stops every later next().
                failed_ = true;
            }
        }
        textAfterLast_ = text;
        return std::nullopt;
    }

    bool failed() const { return failed_; }
    // Character data other than blanks after the last tag (once next() has given none).
    bool textAfterLast() const { return textAfterLast_; }

private:
    void skipPast(std::size_t from, std::string_view terminator) {
        const std::size_t at = text_.find(terminator, from);
        if (at == std::string_view::npos) {
            failed_ = true;
            return;
        }
        pos_ = at + terminator.size();
    }

    // Past the ">" that ends a declaration (a document type may hold an internal subset in
    // brackets, and quoted literals).
    void skipDeclaration(std::size_t from) {
        // Brackets are counted so that a '>' inside an internal subset, as in <!DOCTYPE r
        // [<!ENTITY e 'x'>]>, does not end the declaration. Inside quotes, brackets and '>' are
        // both ignored.
        int depth = 0;
        char quote = 0;
        for (std::size_t i = from; i < text_.size(); ++i) {
            const char c = text_[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '>' && depth <= 0) {
                pos_ = i + 1;
                return;
            }
        }
        // Reaching the end of the text without the closing '>' fails the scan.
        failed_ = true;
    }

    std::size_t skipBlanks(std::size_t i) const {
        while (i < text_.size() && isBlank(text_[i])) ++i;
        return i;
    }

    std::size_t nameEnd(std::size_t i) const {
        if (i >= text_.size() || !isNameStart(text_[i])) return i;
        while (i < text_.size() && isNameChar(text_[i])) ++i;
        return i;
    }

    std::optional<Tag> tagAt(std::size_t open) {
        // An end tag may hold only its name and optional blanks before '>'. Attributes are read
        // only on start tags and empty-element tags.
        const bool closing = open + 1 < text_.size() && text_[open + 1] == '/';
        const std::size_t nameStart = open + (closing ? 2 : 1);
        std::size_t i = nameEnd(nameStart);
        if (i == nameStart) return std::nullopt;
        const std::string_view name = text_.substr(nameStart, i - nameStart);
        if (closing) {
            i = skipBlanks(i);
            if (i >= text_.size() || text_[i] != '>') return std::nullopt;
            pos_ = i + 1;
            return Tag{Tag::Kind::End, name, open, pos_, false};
        }
        std::vector<std::string_view> attributes;
        for (;;) {
            const std::size_t blanksFrom = i;
            i = skipBlanks(i);
            if (i >= text_.size()) return std::nullopt;
            if (text_[i] == '>') {
                pos_ = i + 1;
                return Tag{Tag::Kind::Start, name, open, pos_, false};
            }
            if (text_[i] == '/') {
                if (i + 1 >= text_.size() || text_[i + 1] != '>') return std::nullopt;
                pos_ = i + 2;
                return Tag{Tag::Kind::Empty, name, open, pos_, false};
            }
            // An attribute: after a blank, a name not used before in this tag, "=", a quoted value.
            const std::size_t attributeStart = i;
            i = nameEnd(i);
            // blanksFrom == attributeStart means no blank came before the name, as in <a
            // x='1'y='2'>, and such a tag is rejected.
            if (i == attributeStart || blanksFrom == attributeStart) return std::nullopt;
            const std::string_view attribute = text_.substr(attributeStart, i - attributeStart);
            // A repeated attribute name rejects the tag.
            if (std::find(attributes.begin(), attributes.end(), attribute) != attributes.end()) return std::nullopt;
            attributes.push_back(attribute);
            i = skipBlanks(i);
            if (i >= text_.size() || text_[i] != '=') return std::nullopt;
            i = skipBlanks(i + 1);
            if (i >= text_.size() || (text_[i] != '"' && text_[i] != '\'')) return std::nullopt;
            // The value ends at the next copy of its own quote, so <a x="it's"> reads correctly. A
            // '<' inside the value rejects the tag.
            const std::size_t valueEnd = text_.find(text_[i], i + 1);
            if (valueEnd == std::string_view::npos || text_.substr(i + 1, valueEnd - i - 1).find('<') != std::string_view::npos)
                return std::nullopt;
            i = valueEnd + 1;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    bool textAfterLast_ = false;
};

// Sizing the result first lets the parts be copied in with a single allocation.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (auto part : parts) size += part.size();
    std::string out;
    out.reserve(size);
    for (auto part : parts) out.append(part);
    return out;
}

}  // namespace

bool SignedXMLEditor::isWellFormedMarkup(std::string_view xml) {
    TagScanner scanner(xml);
    std::vector<std::string_view> open;
    // rootSeen and the open stack together require exactly one root element, with everything
    // inside it closed.
    bool rootSeen = false;
    while (auto tag = scanner.next()) {
        // Character data outside the root element.
        if (open.empty() && tag->textBefore) return false;
        if (tag->kind == Tag::Kind::End) {
            // An end tag must close the most recently opened name, so <a><b></a> fails here.
            if (open.empty() || open.back() != tag->name) return false;
            open.pop_back();
            continue;
        }
        if (open.empty()) {
            if (rootSeen) return false;  // a second root element
            rootSeen = true;
        }
        if (tag->kind == Tag::Kind::Start) open.push_back(tag->name);
    }
    // Even when every tag matched, the markup is not well formed if the scan failed, no root was
    // seen, or text follows the root.
    return !scanner.failed() && rootSeen && open.empty() && !scanner.textAfterLast();
}

std::string SignedXMLEditor::fillDeviceID(std::string_view xml, std::string_view deviceId) {
    // The quick search skips the full check for XML that cannot hold a DeviceID. Any XML that is
    // not well formed also comes back unchanged.
    if (xml.find(kDeviceIdElement) == std::string_view::npos || !isWellFormedMarkup(xml)) return std::string(xml);
    TagScanner scanner(xml);
    int depth = 0;
    while (auto tag = scanner.next()) {
        if (tag->kind == Tag::Kind::End) {
            --depth;
            continue;
        }
        // depth == 1 limits the edit to a DeviceID that is a direct child of the root, and only
        // the first one found is filled.
        if (depth == 1 && tag->name == kDeviceIdElement) {
            const std::string closing = joined({"</", kDeviceIdElement, ">"});
            // tag->end - 2 cuts off exactly the "/>" that the scanner requires to appear together,
            // so the name, attributes and any blank before them stay as they were.
            if (tag->kind == Tag::Kind::Empty) {
                // "<DeviceID .../>" becomes "<DeviceID ...>D</DeviceID>".
                return joined({xml.substr(0, tag->end - 2), ">", deviceId, closing, xml.substr(tag->end)});
            }
            // Text only: the next markup is the element's own closing tag (the markup is well
            // formed, so a closing tag there is this element's).
            const std::size_t next = xml.find('<', tag->end);
            // Any old text between the two tags is replaced. If a child element comes first, the
            // next tag is not an End. If a comment or CDATA comes first, the End starts after
            // `next`. In both cases the XML comes back unchanged.
            auto end = scanner.next();
            if (!end || end->kind != Tag::Kind::End || end->begin != next) return std::string(xml);
            return joined({xml.substr(0, tag->end), deviceId, xml.substr(next)});
        }
        if (tag->kind == Tag::Kind::Start) ++depth;
    }
    return std::string(xml);
}

std::string SignedXMLEditor::signatureValueLines(const Bytes& signature) {
    const std::string flat = platform::foundation::Base64::encode(signature);
    std::string lines;
    // A 256-byte signature gives 344 Base64 characters: five 64-character lines and one of 24,
    // joined by CRLF with none after the last. An empty signature gives an empty string.
    for (std::size_t i = 0; i < flat.size(); i += kLineLength) {
        if (i) lines += "\r\n";
        lines += flat.substr(i, kLineLength);
    }
    return lines;
}

std::optional<std::size_t> SignedXMLEditor::signaturePlace(std::string_view xml) {
    if (!isWellFormedMarkup(xml)) return std::nullopt;
    TagScanner scanner(xml);
    int depth = 0;
    std::optional<int> dataDepth;
    while (auto tag = scanner.next()) {
        switch (tag->kind) {
            case Tag::Kind::Start:
                // dataDepth records the depth at which the first AuthorisationData opened. Any
                // later one, nested or not, is ignored.
                if (!dataDepth && tag->name == kAuthorisationDataElement) dataDepth = depth;
                ++depth;
                break;
            case Tag::Kind::Empty:
                // The first AuthorisationData has no closing tag to sign in front of.
                if (!dataDepth && tag->name == kAuthorisationDataElement) return std::nullopt;
                break;
            case Tag::Kind::End:
                --depth;
                // Because the markup is well formed, the first End named AuthorisationData at that
                // depth is the matching close. Its '<' offset is where the signature goes, which
                // makes the signature the element's last child.
                if (dataDepth && depth == *dataDepth && tag->name == kAuthorisationDataElement) return tag->begin;
                break;
        }
    }
    return std::nullopt;
}

std::string SignedXMLEditor::signatureElement(std::string_view digestMethod, const Bytes& signature) {
    return joined({"<Signature><DigestMethod>", digestMethod, "</DigestMethod><SignatureValue>",
                   signatureValueLines(signature), "</SignatureValue></Signature>"});
}

std::string SignedXMLEditor::insertSignatureElement(std::string_view xml, std::string_view digestMethod, const Bytes& signature) {
    const auto place = signaturePlace(xml);
    // When there is no place to put it, the input comes back unchanged and no signature is added.
    if (!place) return std::string(xml);
    return joined({xml.substr(0, *place), signatureElement(digestMethod, signature), xml.substr(*place)});
}

}  // namespace zephal
