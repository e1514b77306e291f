// The signed-XML editor: the device id and the signature put into a request's text by text
// surgery, byte for byte, and what counts as well-formed markup for it.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Base64.h"
#include "ZephalMobileSDK/SignedXML/SignedXMLEditor.h"

namespace zephal::testing {
namespace {

using platform::foundation::Base64;
using platform::foundation::Bytes;

// Same form as a session secure number: 32 lowercase hex digits.
constexpr const char* kId = "0123456789abcdef0123456789abcdef";

// fillDeviceID edits only the first DeviceID element that is a direct child of the root, and only
// while its content is empty, blank or plain text. A self-closing tag becomes an open and close
// pair that keeps its attributes and any blank before the slash. Other things stay as they are:
// text elsewhere equal to the old id, markup inside comments and CDATA, and elements holding child
// elements or comments. Tags that are not well formed leave the whole text unchanged.
TEST(SignedXMLEditor, TheDeviceIdGoesIntoTheRootsDeviceIdElementOnly) {
    struct Case {
        const char* what;
        std::string xml;
        std::string expected;
    };
    const std::string D = kId;
    const Case cases[] = {
        {"empty element", "<R><DeviceID/><MetaData><DisplayText>x</DisplayText></MetaData></R>",
         "<R><DeviceID>" + D + "</DeviceID><MetaData><DisplayText>x</DisplayText></MetaData></R>"},
        {"open and close", "<R>\n  <DeviceID></DeviceID>\n</R>", "<R>\n  <DeviceID>" + D + "</DeviceID>\n</R>"},
        {"filled, the same id in the display text stays",
         "<R><DeviceID>old-id</DeviceID><MetaData><DisplayText>Device old-id signs</DisplayText></MetaData>"
         "<AuthorisationData>old-id</AuthorisationData></R>",
         "<R><DeviceID>" + D + "</DeviceID><MetaData><DisplayText>Device old-id signs</DisplayText></MetaData>"
         "<AuthorisationData>old-id</AuthorisationData></R>"},
        {"blank text", "<R><DeviceID> \r\n </DeviceID></R>", "<R><DeviceID>" + D + "</DeviceID></R>"},
        {"attributes, one holding '>'", "<R><DeviceID kind=\"a>b\" n='1'/></R>",
         "<R><DeviceID kind=\"a>b\" n='1'>" + D + "</DeviceID></R>"},
        {"no DeviceID", "<R><MetaData><DisplayText>DeviceID</DisplayText></MetaData></R>",
         "<R><MetaData><DisplayText>DeviceID</DisplayText></MetaData></R>"},
        {"not a child of the root", "<R><X><DeviceID/></X></R>", "<R><X><DeviceID/></X></R>"},
        {"markup in comments and CDATA is not an element",
         "<?xml version=\"1.0\"?><!-- <DeviceID/> --><R><![CDATA[<DeviceID></DeviceID>]]><!--<DeviceID/>--><DeviceID/></R>",
         "<?xml version=\"1.0\"?><!-- <DeviceID/> --><R><![CDATA[<DeviceID></DeviceID>]]><!--<DeviceID/>--><DeviceID>" + D +
             "</DeviceID></R>"},
        {"more than text", "<R><DeviceID><Part>1</Part></DeviceID></R>", "<R><DeviceID><Part>1</Part></DeviceID></R>"},
        {"a comment inside", "<R><DeviceID>a<!-- b --></DeviceID></R>", "<R><DeviceID>a<!-- b --></DeviceID></R>"},
        {"only the first", "<R><DeviceID/><DeviceID/></R>", "<R><DeviceID>" + D + "</DeviceID><DeviceID/></R>"},
        {"a blank before the slash", "<R><DeviceID /></R>", "<R><DeviceID >" + D + "</DeviceID></R>"},
        {"attributes and blanks before the slash", "<R><DeviceID a='1'\tb=\"2\" /></R>",
         "<R><DeviceID a='1'\tb=\"2\" >" + D + "</DeviceID></R>"},
        {"open and close with attributes", "<R><DeviceID a='1'></DeviceID></R>", "<R><DeviceID a='1'>" + D + "</DeviceID></R>"},
        // Not empty elements: tags that are not well formed leave the whole text as it is.
        {"a doubled slash", "<R><DeviceID//></R>", "<R><DeviceID//></R>"},
        {"a doubled slash after an attribute", "<R><DeviceID a='1'//></R>", "<R><DeviceID a='1'//></R>"},
        {"an attribute twice", "<R><DeviceID a='1' a='2'/></R>", "<R><DeviceID a='1' a='2'/></R>"},
        {"non-ASCII around it", "<R><T>Hợp đồng</T><DeviceID/><U>ký</U></R>",
         "<R><T>Hợp đồng</T><DeviceID>" + D + "</DeviceID><U>ký</U></R>"},
    };
    // Whole-text equality means the edit may change nothing but the DeviceID element.
    for (const auto& c : cases) EXPECT_EQ(SignedXMLEditor::fillDeviceID(c.xml, D), c.expected) << c.what;
}

// signatureValueLines breaks the Base64 text after every 64 characters with CR LF and adds no
// break at the end. 256 bytes make 86 quanta, 344 characters: five full lines and 24 left over, so
// five breaks add 10 characters. 71 bytes make 96 characters and one break. 48 bytes make exactly
// 64 characters, one line with no trailing break.
TEST(SignedXMLEditor, TheSignatureValueIsBase64In64CharacterLines) {
    Bytes rsa(256);
    // Bytes 255 down to 0 are all different, so a line split in the wrong place changes the text.
    for (std::size_t i = 0; i < rsa.size(); ++i) rsa[i] = static_cast<std::uint8_t>(255 - i);
    const std::string flat = Base64::encode(rsa);
    // Checks the length the slices below rely on before cutting at 64, 128, 192, 256 and 320.
    ASSERT_EQ(flat.size(), 344u);
    const std::string lines = SignedXMLEditor::signatureValueLines(rsa);
    EXPECT_EQ(lines, flat.substr(0, 64) + "\r\n" + flat.substr(64, 64) + "\r\n" + flat.substr(128, 64) + "\r\n" +
                         flat.substr(192, 64) + "\r\n" + flat.substr(256, 64) + "\r\n" + flat.substr(320));
    EXPECT_EQ(lines.size(), 344u + 5 * 2);

    const Bytes ec(71, 0x5A);
    const std::string ecFlat = Base64::encode(ec);
    ASSERT_EQ(ecFlat.size(), 96u);
    EXPECT_EQ(SignedXMLEditor::signatureValueLines(ec), ecFlat.substr(0, 64) + "\r\n" + ecFlat.substr(64));
    EXPECT_EQ(SignedXMLEditor::signatureValueLines(Bytes(48, 1)), Base64::encode(Bytes(48, 1)));  // exactly one line, no break
}

// insertSignatureElement puts a Signature, holding the digest name and the Base64 signature, just
// before the first AuthorisationData element's own closing tag. Four bytes give eight characters,
// two of them padding. Closing tags inside CDATA, comments or escaped text are not tags. With
// nesting, the outer element's closing tag is used. A self-closing element has no closing tag, so
// nothing is inserted.
TEST(SignedXMLEditor, TheSignatureGoesInFrontOfTheElementsOwnClosingTagOnce) {
    const Bytes signature{0xDE, 0xAD, 0xBE, 0xEF};
    const std::string S = "<Signature><DigestMethod>SHA384</DigestMethod><SignatureValue>3q2+7w==</SignatureValue></Signature>";
    struct Case {
        const char* what;
        std::string xml;
        std::string expected;
    };
    // The signature goes after the element's last newline, directly in front of its closing tag,
    // with no reindenting.
    const Case cases[] = {
        {"plain", "<R><AuthorisationData><N>1</N></AuthorisationData></R>",
         "<R><AuthorisationData><N>1</N>" + S + "</AuthorisationData></R>"},
        {"the closing tag inside CDATA and a comment is text",
         "<R><M><D><![CDATA[a </AuthorisationData> b]]></D></M><!-- </AuthorisationData> --><AuthorisationData>\n  <N>1</N>\n"
         "</AuthorisationData><Z>&lt;/AuthorisationData&gt;</Z></R>",
         "<R><M><D><![CDATA[a </AuthorisationData> b]]></D></M><!-- </AuthorisationData> --><AuthorisationData>\n  <N>1</N>\n" + S +
             "</AuthorisationData><Z>&lt;/AuthorisationData&gt;</Z></R>"},
        {"nested: the outer element's closing tag",
         "<R><AuthorisationData><AuthorisationData>x</AuthorisationData></AuthorisationData></R>",
         "<R><AuthorisationData><AuthorisationData>x</AuthorisationData>" + S + "</AuthorisationData></R>"},
        {"two elements: the first only",
         "<R><AuthorisationData>1</AuthorisationData><AuthorisationData>2</AuthorisationData></R>",
         "<R><AuthorisationData>1" + S + "</AuthorisationData><AuthorisationData>2</AuthorisationData></R>"},
        {"non-ASCII text", "<R><AuthorisationData>Ký hợp đồng €</AuthorisationData></R>",
         "<R><AuthorisationData>Ký hợp đồng €" + S + "</AuthorisationData></R>"},
        {"no closing tag", "<R><AuthorisationData/><X>1</X></R>", "<R><AuthorisationData/><X>1</X></R>"},
        {"no element", "<R><X>&lt;/AuthorisationData&gt;</X></R>", "<R><X>&lt;/AuthorisationData&gt;</X></R>"},
    };
    for (const auto& c : cases) EXPECT_EQ(SignedXMLEditor::insertSignatureElement(c.xml, "SHA384", signature), c.expected) << c.what;
}

// Text whose markup is not well formed is left unchanged by both edits, though it holds an
// empty DeviceID child of the root and a closed AuthorisationData; the well-formed texts beside
// them are edited.
TEST(SignedXMLEditor, MarkupThatIsNotWellFormedIsLeftUnchanged) {
    // A well-formed wrapper always gives both edits something to change, so an unchanged result in
    // a refused row can only come from the markup check.
    const std::string inside = "<DeviceID/><AuthorisationData>1</AuthorisationData>";
    struct Case {
        const char* what;
        std::string xml;
        bool wellFormed;
    };
    // Accepted around the root: a byte-order mark, a declaration, a DOCTYPE, comments and blanks.
    // Also accepted: prefixed or non-ASCII names, ">" inside quoted values and a blank before a
    // closing tag's ">". Each refused row breaks one rule of attributes, tag syntax, nesting, or
    // what may stand outside the single root.
    const Case cases[] = {
        {"plain", "<R>" + inside + "</R>", true},
        {"byte-order mark, declaration, comments, blanks",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE R>\n<!-- a -->\n<R>" + inside + "</R>\n<!-- b -->\n", true},
        {"names with prefixes and non-ASCII letters, attribute values with \">\"",
         "<x:R xmlns:x=\"urn:a\" k='a>b'><Ký a=\"1\"/>" + inside + "</x:R >", true},
        {"a doubled slash", "<R>" + inside + "<X//></R>", false},
        {"an unquoted value", "<R>" + inside + "<X a=1/></R>", false},
        {"no blank between attributes", "<R>" + inside + "<X a='1'b='2'/></R>", false},
        {"an attribute twice", "<R>" + inside + "<X a='1' a='1'/></R>", false},
        {"\"<\" in a value", "<R>" + inside + "<X a='<'/></R>", false},
        {"an attribute without a value", "<R>" + inside + "<X a/></R>", false},
        {"a blank after \"<\"", "<R>" + inside + "< X/></R>", false},
        {"a stray \"<\" in the text", "<R>" + inside + "1 < 2</R>", false},
        {"a blank after \"</\"", "<R>" + inside + "</ R>", false},
        {"a closing tag that does not match", "<R>" + inside + "</X>", false},
        {"an element left open", "<R>" + inside, false},
        {"a closing tag too many", "<R>" + inside + "</R></R>", false},
        {"two root elements", "<R>" + inside + "</R><R/>", false},
        {"text before the root", "x<R>" + inside + "</R>", false},
        {"text after the root", "<R>" + inside + "</R>x", false},
        {"CDATA outside the root", "<R>" + inside + "</R><![CDATA[x]]>", false},
        {"a comment left open", "<R>" + inside + "<!-- x</R>", false},
        {"no element at all", "<!-- <R>" + inside + "</R> -->", false},
    };
    const std::string D = kId;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same rows tie isWellFormedMarkup to both edits: accepted text is edited, and refused
        // text is returned unchanged.
        EXPECT_EQ(SignedXMLEditor::isWellFormedMarkup(c.xml), c.wellFormed);
        const std::string filled = SignedXMLEditor::fillDeviceID(c.xml, D);
        const std::string signedXml = SignedXMLEditor::insertSignatureElement(c.xml, "SHA256", Bytes{1, 2, 3});
        if (c.wellFormed) {
            EXPECT_NE(filled.find("<DeviceID>" + D + "</DeviceID>"), std::string::npos) << filled;
            // "AQID" is the Base64 of bytes 1, 2, 3, and the leading "1" pins the signature right
            // after the element's text.
            EXPECT_NE(signedXml.find("1<Signature><DigestMethod>SHA256</DigestMethod><SignatureValue>AQID</SignatureValue>"
                                     "</Signature></AuthorisationData>"),
                      std::string::npos)
                << signedXml;
        } else {
            EXPECT_EQ(filled, c.xml);
            EXPECT_EQ(signedXml, c.xml);
        }
    }
}

// A second fill finds the element filled and puts the id in place of its text: the text never
// grows a second element (nor does a tag that is not well formed get filled at all).
TEST(SignedXMLEditor, FillingTwiceGivesTheSameText) {
    for (const std::string xml : {"<R><DeviceID/></R>", "<R><DeviceID a='1' /></R>", "<R><DeviceID></DeviceID></R>",
                                  "<R><DeviceID//></R>", "<R><DeviceID a='1'//></R>"}) {
        const std::string once = SignedXMLEditor::fillDeviceID(xml, kId);
        EXPECT_EQ(SignedXMLEditor::fillDeviceID(once, kId), once) << xml;
        // The first id leaves no trace: refilling with "other-id" gives the same text as filling
        // the untouched original.
        EXPECT_EQ(SignedXMLEditor::fillDeviceID(once, "other-id"), SignedXMLEditor::fillDeviceID(xml, "other-id")) << xml;
    }
}

}  // namespace
}  // namespace zephal::testing
