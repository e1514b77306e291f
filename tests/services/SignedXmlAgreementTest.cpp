// The service and the device read signed XML alike: a table of request texts goes through the
// SDK's editor (what the device fills and signs) and through the service (what it hands out and
// what it accepts back). The service hands out only what the device can sign, and accepts exactly
// what the device signed: texts where the two once parted ways are in the table.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Base64.h"
#include "ServiceFixture.h"
#include "services/remote_auth/AuthorisationXml.h"
#include "ZephalMobileSDK/Approval/Approval.h"
#include "ZephalMobileSDK/SignedXML/SignedXMLEditor.h"

using nlohmann::json;
using platform::foundation::Base64;
using platform::foundation::Bytes;
using platform::foundation::Value;
using services::remote_auth::AuthorisationRequest;
using services::remote_auth::AuthorisationXml;
using zephal::Approval;
using zephal::SignedXMLEditor;
using namespace services_test;

TEST_F(ServiceTest, TheServiceAcceptsExactlyWhatTheDeviceSigns) {
    struct Case {
        const char* what;
        std::string xml;
        bool handedOut;  // the service accepts it as a request
    };
    // Each with a display text, which the device reads before anything else.
    const std::string meta = "<MetaData><DisplayText>Pay</DisplayText></MetaData>";
    const std::string data = meta + "<AuthorisationData><UserID>alice</UserID></AuthorisationData>";
    const std::vector<Case> cases{
        {"the service's own form", "<?xml version=\"1.0\"?>\n<Req>\n  <DeviceID/>\n  " + data + "\n</Req>\n", true},
        {"a DeviceID with an old id", "<Req><DeviceID>old</DeviceID><M>old</M>" + data + "</Req>", true},
        {"a DeviceID holding a comment (the device leaves it)", "<Req><DeviceID><!-- id --></DeviceID>" + data + "</Req>", true},
        {"a blank in the closing tag", "<Req><DeviceID/>" + meta + "<AuthorisationData>x</AuthorisationData ></Req>", true},
        {"two AuthorisationData (the first is signed)", "<Req><DeviceID/>" + data + "<AuthorisationData>2</AuthorisationData></Req>", true},
        {"a closing tag inside a comment", "<Req><DeviceID/><!-- </AuthorisationData> -->" + data + "</Req>", true},
        {"markup in CDATA", "<Req><DeviceID/><M><![CDATA[</AuthorisationData><b>]]></M>" + data + "</Req>", true},
        {"an attribute holding \">\"", "<Req><DeviceID kind=\"a>b\"/>" + data + "</Req>", true},
        {"no DeviceID (any of the user's devices)", "<Req>" + data + "</Req>", true},
        {"character data after the root", "<Req><DeviceID/>" + data + "</Req>trailing", false},
        {"character data before the root", "lead<Req><DeviceID/>" + data + "</Req>", false},
        {"a second root element", "<Req><DeviceID/>" + data + "</Req><Other/>", false},
        {"an attribute given twice", "<Req a=\"1\" a=\"2\"><DeviceID/>" + data + "</Req>", false},
        {"an empty AuthorisationData (nothing to sign in front of)", "<Req><DeviceID/>" + meta + "<AuthorisationData/></Req>", false},
        {"no AuthorisationData", "<Req><DeviceID/>" + meta + "</Req>", false},
        {"a document type", "<!DOCTYPE Req><Req><DeviceID/>" + data + "</Req>", false},
        {"not closed", "<Req><DeviceID/>" + data, false},
    };
    const std::string alice = userToken("alice");
    auto key = makeEcKey("P-256");
    ASSERT_EQ(registerDevice(alice, "dev", key.get()).status, 200);
    auto send = [&](std::int64_t id, const std::string& signedXml) {
        json body{{"request", Base64::encode(signedXml)}};
        return call("PUT", "/v1/authorization/request/" + std::to_string(id), alice, body.dump());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The device: fills its id and signs in front of the first AuthorisationData, or leaves
        // the text unsigned.
        const std::string filled = SignedXMLEditor::fillDeviceID(c.xml, "dev");
        const Bytes signature = deviceSign(key.get(), "SHA256", digestOf("SHA256", filled));
        const std::string signedXml = SignedXMLEditor::insertSignatureElement(filled, "SHA256", signature);
        const bool deviceSigns = signedXml != filled;

        const std::int64_t id = service->createPendingRequest({"alice", "", std::nullopt, c.xml});
        EXPECT_EQ(id > 0, c.handedOut);
        if (id == 0) continue;
        // Whatever is handed out, the device can sign; and what it signed is accepted.
        ASSERT_TRUE(deviceSigns);
        Reply r = send(id, signedXml);
        EXPECT_EQ(r.status, 200) << r.body.dump();
        EXPECT_EQ(service->request(id)->state, AuthorisationRequest::State::Authorised);
    }

    // Exactly what the device signed: the same signature in any other place, or on another text,
    // is refused.
    const std::string xml = "<Req><DeviceID/>" + data + "<AuthorisationData>2</AuthorisationData></Req>";
    const std::int64_t id = service->createPendingRequest({"alice", "", std::nullopt, xml});
    ASSERT_GT(id, 0);
    const std::string filled = SignedXMLEditor::fillDeviceID(xml, "dev");
    const Bytes signature = deviceSign(key.get(), "SHA256", digestOf("SHA256", filled));
    const std::string element = SignedXMLEditor::signatureElement("SHA256", signature);
    const std::size_t first = filled.find("</AuthorisationData>");
    const std::size_t second = filled.find("</AuthorisationData>", first + 1);
    const std::vector<std::pair<const char*, std::string>> others{
        {"in front of the second", filled.substr(0, second) + element + filled.substr(second)},
        {"in front of both", filled.substr(0, first) + element + filled.substr(first, second - first) + element +
                                 filled.substr(second)},
        {"a blank after it", filled.substr(0, first) + element + " " + filled.substr(first)},
        {"the id left out", SignedXMLEditor::insertSignatureElement(xml, "SHA256", signature)},
    };
    for (const auto& [what, text] : others) EXPECT_EQ(send(id, text).status, 400) << what;
    EXPECT_EQ(send(id, SignedXMLEditor::insertSignatureElement(filled, "SHA256", signature)).status, 200);
}

// The administration route creates a request exactly when the device reads it as one it shows
// and signs (the SDK's own reading of a fetched record, Approval::read, and its digest names):
// a display text holding an element or mixed content, a bare "&", an undeclared entity, or none
// at all is refused with 400; escaped markup, character references and CDATA are text. Each
// request created is signed by the device and its signed result accepted.
TEST_F(ServiceTest, TheAdministrationRouteCreatesExactlyTheRequestsTheDeviceReads) {
    auto withText = [](const std::string& metaData) {
        return "<Req><DeviceID/><MetaData>" + metaData + "</MetaData><AuthorisationData>a</AuthorisationData></Req>";
    };
    auto shown = [&](const std::string& displayText) { return withText("<DisplayText>" + displayText + "</DisplayText>"); };
    struct Case {
        const char* what;
        json spec;  // the route's body, "user_id" aside
        bool created;
    };
    const std::vector<Case> cases{
        {"plain text", {{"xml", shown("Pay 5 EUR")}}, true},
        {"escaped markup", {{"xml", shown("&lt;b&gt;Pay&lt;/b&gt; &amp; go")}}, true},
        {"character references", {{"xml", shown("Pay &#8364;5 &#x2713;")}}, true},
        {"CDATA", {{"xml", shown("<![CDATA[<b>Pay</b> & go]]>")}}, true},
        {"a comment beside the text", {{"xml", shown("Pay<!-- note -->")}}, true},
        {"a comment that mentions a document type", {{"xml", "<!-- <!DOCTYPE Req> -->" + shown("Pay")}}, true},
        {"a NUL in the display text to build", {{"display_text", std::string("Pay\0now", 7)}}, false},
        {"an element", {{"xml", shown("<b>Pay</b>")}}, false},
        {"mixed content", {{"xml", shown("Pay <b>now</b>")}}, false},
        {"a bare &", {{"xml", shown("Pay & go")}}, false},
        {"an undeclared entity", {{"xml", shown("Pay&nbsp;now")}}, false},
        {"an unterminated reference", {{"xml", shown("Pay &amp now")}}, false},
        {"a blank display text", {{"xml", shown(" \n ")}}, false},
        {"an attribute on DisplayText", {{"xml", withText("<DisplayText lang=\"vi\">Pay</DisplayText>")}}, false},
        {"two DisplayText", {{"xml", withText("<DisplayText>a</DisplayText><DisplayText>b</DisplayText>")}}, false},
        {"no DisplayText", {{"xml", withText("<Other>Pay</Other>")}}, false},
        {"a display text the service escapes", {{"display_text", "<b>Pay</b> & go"}}, true},
        {"a blank display text to build", {{"display_text", "  "}}, false},
        {"no display text to build", json::object(), false},
        {"SHA384", {{"display_text", "Pay"}, {"hash_algorithm", "SHA384"}}, true},
        {"a digest the device does not know", {{"display_text", "Pay"}, {"hash_algorithm", "MD5"}}, false},
        {"a digest name in lower case", {{"display_text", "Pay"}, {"hash_algorithm", "sha256"}}, false},
    };
    const std::string alice = userToken("alice");
    auto key = makeEcKey("P-256");
    ASSERT_EQ(registerDevice(alice, "dev", key.get()).status, 200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json body = c.spec;
        body["user_id"] = "alice";
        Reply r = call("POST", "/admin/requests", "", body.dump(), "application/json", {{"X-Admin-Secret", kAdminSecret}});
        EXPECT_EQ(r.status, c.created ? 200 : 400) << r.body.dump();

        // The device's reading of the record the service hands out (or would have).
        const std::string xml = c.spec.contains("xml")
                                    ? c.spec["xml"].get<std::string>()
                                    : AuthorisationXml::build(1, "alice", c.spec.value("display_text", ""), "n", "t");
        Value record{{"transaction_id", Value("1")}, {"request", Value(Base64::encode(xml))}};
        if (c.spec.contains("hash_algorithm")) record.set("hash_algorithm", Value(c.spec["hash_algorithm"].get<std::string>()));
        const Approval::Request read = Approval::read(record);
        const auto algorithm = Approval::signingAlgorithm(read.hashAlgorithm);
        EXPECT_EQ(read.xml && algorithm, c.created);
        if (r.status != 200) continue;

        // The device signs what it fetched, and the service accepts it.
        Reply fetched = call("GET", "/v1/authorization/request", alice);
        const std::string id = fetched.body.value("transaction_id", "");
        ASSERT_EQ(id, r.body.value("transaction_id", "-"));
        const std::string path = "/v1/authorization/request/" + id;
        const Approval::Request got = Approval::read(Value{{"transaction_id", Value(id)}, {"request", Value(fetched.body.value("request", ""))}});
        if (!got.xml || !algorithm) {
            ADD_FAILURE() << "the device cannot sign what the service handed out";
            call("DELETE", path, alice);  // declined, so that the next case's request comes first
            continue;
        }
        const std::string filled = SignedXMLEditor::fillDeviceID(*got.xml, "dev");
        const Bytes signature = deviceSign(key.get(), *algorithm, digestOf(*algorithm, filled));
        json signedBody{{"request", Base64::encode(SignedXMLEditor::insertSignatureElement(filled, *algorithm, signature))}};
        EXPECT_EQ(call("PUT", path, alice, signedBody.dump()).status, 200);
    }
}
