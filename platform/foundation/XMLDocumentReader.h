#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// Turns an XML document into nested dictionaries.
//
// Shape of the result, for each element:
// - an element with neither attributes nor child elements becomes its text, with blanks, tabs
//   and line breaks trimmed at both ends; when nothing is left the element is dropped;
// - any other element becomes a dictionary: each attribute a member holding its value, each
//   child element a member named after it (an element name that occurs more than once among
//   its siblings becomes a list, in document order), and its own trimmed text, when not empty,
//   under kTextNodeKey; a dictionary that ends up empty is dropped as well.
// Comments and processing instructions are skipped; CDATA sections count as text.
//
// The reader refuses (returns absent, with a reason) any document that declares a document
// type (a DTD, internal or external) or that refers to an entity other than the five
// predefined ones and numeric character references; it never expands entities. It also
// refuses documents nested deeper than kMaxDepth elements.
class XMLDocumentReader {
public:
    static inline const std::string kTextNodeKey = "text";
    static constexpr int kMaxDepth = 256;

    // {root element name: root element value}; absent when the text is refused or not XML.
    static std::optional<Value> dictionaryForXMLString(const std::string& xml,
                                                                   std::string* error = nullptr);

    // The value of the document's root element (usually the dictionary of its children); absent
    // when the text is refused or not XML; an absent Value inside the optional when the root
    // element was dropped as empty.
    static std::optional<Value> rootElementValue(const std::string& xml,
                                                             std::string* error = nullptr);
};

}  // namespace platform::foundation
