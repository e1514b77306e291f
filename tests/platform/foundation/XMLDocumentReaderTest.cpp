/*
 * Tests XMLDocumentReader, which turns an XML document into nested Values. dictionaryForXMLString
 * gives a dictionary keyed by the root element's name, and rootElementValue gives the root
 * element's own value. A sample request document checks how text, empty elements, attributes,
 * repeated names, references, CDATA and comments map to Values. A parameterized suite lists
 * documents that both entry points must refuse, with an error message for the first, among them
 * any DOCTYPE, undeclared entities and nesting past kMaxDepth.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/XMLDocumentReader.h"

namespace {

using platform::foundation::Value;
using platform::foundation::XMLDocumentReader;

TEST(XMLDocumentReaderTest, RequestDocumentBecomesNestedDictionaries) {
    // One document exercises the mapping rules together. It has self-closing and whitespace-only
    // elements, escaped markup and numeric references in text, attributes beside text, a repeated
    // name whose third entry has children, CDATA, and a comment.
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<AuthorisationRequest>
  <DeviceID/>
  <Empty>   </Empty>
  <MetaData>
    <DisplayText>
       &lt;b&gt;Ký hợp đồng&lt;/b&gt; &amp; x&#x1EF7;&#65;
    </DisplayText>
  </MetaData>
  <AuthorisationData Id="ad-1" Type="sign">payload</AuthorisationData>
  <Item>one</Item>
  <Item>two</Item>
  <Item><Name>three</Name></Item>
  <Note><![CDATA[ <not markup> ]]></Note>
  <!-- a comment -->
</AuthorisationRequest>)";
    std::string error;
    auto doc = XMLDocumentReader::dictionaryForXMLString(xml, &error);
    ASSERT_TRUE(doc.has_value()) << error;
    // dictionaryForXMLString wraps the root under its own name, so the children sit one level
    // down.
    const Value& root = doc->get("AuthorisationRequest");
    ASSERT_TRUE(root.isDictionary());

    // Text-only elements become their trimmed text, with references resolved.
    EXPECT_EQ(root.get("MetaData").get("DisplayText").stringValue(), "<b>Ký hợp đồng</b> & xỷA");
    // Empty elements are dropped.
    EXPECT_FALSE(root.contains("DeviceID"));
    // Whitespace-only text counts as empty, consistent with text being trimmed before the check.
    EXPECT_FALSE(root.contains("Empty"));
    // Attributes make a dictionary; the element's text goes under the text key.
    const Value& data = root.get("AuthorisationData");
    EXPECT_EQ(data.get("Id").stringValue(), "ad-1");
    EXPECT_EQ(data.get("Type").stringValue(), "sign");
    // kTextNodeKey holds the text only because attributes turned the element into a dictionary; a
    // text-only element is a plain string.
    EXPECT_EQ(data.get(XMLDocumentReader::kTextNodeKey).stringValue(), "payload");
    // Repeated names become a list in document order.
    const Value& items = root.get("Item");
    // The list mixes kinds: the first two entries are strings and the third is a dictionary,
    // because each entry follows the single-element rules.
    ASSERT_TRUE(items.isArray());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items.at(0).stringValue(), "one");
    EXPECT_EQ(items.at(1).stringValue(), "two");
    EXPECT_EQ(items.at(2).get("Name").stringValue(), "three");
    // CDATA is text and is not parsed.
    EXPECT_EQ(root.get("Note").stringValue(), "<not markup>");

    // rootElementValue skips the name wrapper, so its value must equal what the dictionary holds
    // under the root's name; the comment left no trace in either.
    auto children = XMLDocumentReader::rootElementValue(xml);
    ASSERT_TRUE(children.has_value());
    EXPECT_EQ(*children, root);
}

TEST(XMLDocumentReaderTest, EmptyRootGivesEmptyDictionary) {
    // A root whose only child is self-closing still gives a dictionary, empty rather than missing.
    auto doc = XMLDocumentReader::dictionaryForXMLString("<Root>  <A/> </Root>");
    ASSERT_TRUE(doc.has_value());
    EXPECT_TRUE(doc->isDictionary());
    EXPECT_EQ(doc->size(), 0u);
    // For rootElementValue, an empty root is absent, matching how empty elements are dropped
    // elsewhere.
    auto rootValue = XMLDocumentReader::rootElementValue("<Root/>");
    ASSERT_TRUE(rootValue.has_value());
    EXPECT_TRUE(rootValue->isAbsent());
}

// One document to refuse, with the name used for its generated test.
struct Refusal {
    const char* name;
    std::string xml;
};

class XMLReaderRefusalTest : public ::testing::TestWithParam<Refusal> {};

// Each document must give no value and a non-empty error, and rootElementValue must refuse it as
// well.
TEST_P(XMLReaderRefusalTest, DocumentIsRefused) {
    std::string error;
    auto doc = XMLDocumentReader::dictionaryForXMLString(GetParam().xml, &error);
    EXPECT_FALSE(doc.has_value());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(XMLDocumentReader::rootElementValue(GetParam().xml).has_value());
}

// For example, deeplyNested(2) gives <a><a>x</a></a>.
std::string deeplyNested(int depth) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<a>";
    xml += "x";
    for (int i = 0; i < depth; ++i) xml += "</a>";
    return xml;
}

// The entity cases show that any DOCTYPE is refused: one with internal entities, one with an
// external entity, an external DTD and a bare declaration. Undeclared names such as nbsp are
// refused in text and in attributes, although lt, amp and numeric references are read, and &#0; is
// refused as a character reference.
INSTANTIATE_TEST_SUITE_P(
    Refusals, XMLReaderRefusalTest,
    ::testing::Values(
        Refusal{"InternalEntityExpansion",
                R"(<?xml version="1.0"?><!DOCTYPE r [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;">]><r>&b;</r>)"},
        Refusal{"ExternalEntity",
                R"(<?xml version="1.0"?><!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]><r>&x;</r>)"},
        Refusal{"ExternalDtd", R"(<?xml version="1.0"?><!DOCTYPE r SYSTEM "http://127.0.0.1/r.dtd"><r>t</r>)"},
        Refusal{"PlainDoctype", "<!DOCTYPE r><r>t</r>"},
        Refusal{"UndeclaredEntityInText", "<r><DisplayText>&nbsp;</DisplayText></r>"},
        Refusal{"UndeclaredEntityInAttribute", R"(<r a="&x;">t</r>)"},
        Refusal{"BadCharacterReference", "<r>&#0;</r>"},
        Refusal{"NotXml", "not xml at all"},
        Refusal{"Unclosed", "<r><a>t</r>"},
        Refusal{"Empty", ""},
        Refusal{"TooDeep", deeplyNested(XMLDocumentReader::kMaxDepth + 1)}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(XMLDocumentReaderTest, NestingUpToTheLimitIsRead) {
    // Exactly kMaxDepth levels is read, and the nested a elements make the root value a
    // dictionary.
    auto doc = XMLDocumentReader::rootElementValue(deeplyNested(XMLDocumentReader::kMaxDepth));
    ASSERT_TRUE(doc.has_value());
    EXPECT_TRUE(doc->isDictionary());
}

}  // namespace
