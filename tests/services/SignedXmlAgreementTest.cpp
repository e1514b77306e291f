// The service and the device read signed XML alike: a table of request texts goes through the
// SDK's editor (what the device fills and signs) and through the service (what it hands out and
// what it accepts back). The service hands out only what the device can sign, and accepts exactly
// what the device signed: texts where the two once parted ways are in the table.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Base64.h"
#include "ServiceFixture.h"
#include "ZephalMobileSDK/SignedXML/SignedXMLEditor.h"

using nlohmann::json;
using platform::foundation::Base64;
using platform::foundation::Bytes;
using services::remote_auth::AuthorisationRequest;
using zephal::SignedXMLEditor;
using namespace services_test;

TEST_F(ServiceTest, TheServiceAcceptsExactlyWhatTheDeviceSigns) {
    struct Case {
        const char* what;
        std::string xml;
        bool handedOut;  // the service accepts it as a request
    };
    const std::string data = "<AuthorisationData><UserID>alice</UserID></AuthorisationData>";
    const std::vector<Case> cases{
        {"the service's own form", "<?xml version=\"1.0\"?>\n<Req>\n  <DeviceID/>\n  " + data + "\n</Req>\n", true},
        {"a DeviceID with an old id", "<Req><DeviceID>old</DeviceID><M>old</M>" + data + "</Req>", true},
        {"a DeviceID holding a comment (the device leaves it)", "<Req><DeviceID><!-- id --></DeviceID>" + data + "</Req>", true},
        {"a blank in the closing tag", "<Req><DeviceID/><AuthorisationData>x</AuthorisationData ></Req>", true},
        {"two AuthorisationData (the first is signed)", "<Req><DeviceID/>" + data + data + "</Req>", true},
        {"a closing tag inside a comment", "<Req><DeviceID/><!-- </AuthorisationData> -->" + data + "</Req>", true},
        {"markup in CDATA", "<Req><DeviceID/><M><![CDATA[</AuthorisationData><b>]]></M>" + data + "</Req>", true},
        {"an attribute holding \">\"", "<Req><DeviceID kind=\"a>b\"/>" + data + "</Req>", true},
        {"no DeviceID (any of the user's devices)", "<Req>" + data + "</Req>", true},
        {"character data after the root", "<Req><DeviceID/>" + data + "</Req>trailing", false},
        {"character data before the root", "lead<Req><DeviceID/>" + data + "</Req>", false},
        {"a second root element", "<Req><DeviceID/>" + data + "</Req><Other/>", false},
        {"an attribute given twice", "<Req a=\"1\" a=\"2\"><DeviceID/>" + data + "</Req>", false},
        {"an empty AuthorisationData (nothing to sign in front of)", "<Req><DeviceID/><AuthorisationData/></Req>", false},
        {"no AuthorisationData", "<Req><DeviceID/></Req>", false},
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
    const std::string xml = "<Req><DeviceID/>" + data + data + "</Req>";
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
