#include "ZephalMobileSDK/SignedXML/RequestXMLReader.h"

#include "platform/foundation/XMLDocumentReader.h"

namespace zephal {

std::optional<std::string> RequestXMLReader::displayText(const std::string& xml) {
    const std::optional<platform::foundation::Value> root = platform::foundation::XMLDocumentReader::rootElementValue(xml);
    if (!root) return std::nullopt;
    // The reader makes an element of text only into its text, drops an element left empty, and
    // makes anything else (an element or an attribute inside, an element given twice) a
    // dictionary or a list.
    const platform::foundation::Value& text = root->get("MetaData").get("DisplayText");
    if (!text.isString() || text.string().empty()) return std::nullopt;
    return text.string();
}

bool RequestXMLReader::isSigningAlgorithm(std::string_view name) {
    return name == "SHA1" || name == "SHA256" || name == "SHA384" || name == "SHA512";
}

}  // namespace zephal
