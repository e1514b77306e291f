// The signed authorisation XML as the service receives it (byte-exact fixtures), and the signed
// results the stand-in service verifies with the registered key, for every digest and key kind.
// The text surgery itself has its tables in SignedXMLEditorTest.
#include <gtest/gtest.h>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/JSONSerialization.h"
#include "support/ui/TestDriver.h"
#include "sdk/PendingScreenFixture.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"

namespace zephal::testing {
namespace {

using platform::foundation::Base64;
using State = ra::AuthorisationRequest::State;

// Request XML of the kind a service sends, held as two halves around where the signature goes.
struct Fixture {
    const char* what;
    std::string before;  // the request text up to the place of the signature (DeviceID already filled as "@ID@")
    std::string after;
    std::string request;  // the text the service hands out
    bool signs;
};

std::string replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

class SignedResults : public PendingScreenTest {
protected:
    // Taps Authorise on the top screen and settles.
    void authorise() {
        auto screen = std::dynamic_pointer_cast<ZPPendingAuthRequestListController>(top());
        ASSERT_TRUE(screen);
        auto outcome = platform::ui::TestDriver::tap(screen->btn_Authorise());
        ASSERT_TRUE(outcome) << outcome;
        settle();
    }
};

// The signed XML as the service receives it, byte for byte: only the DeviceID element's text
// and the one Signature element differ from the request, and the service verifies the
// signature with the registered RSA key.
TEST_F(SignedResults, ByteExactSignedXmlAsTheServiceReceivesIt) {
    addUser("rsa-user", "RSA", 2048);
    const std::string deviceId = registerDevice("rsa-user");
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AuthorisationRequest>\n";
    const std::vector<Fixture> fixtures{
        {"a filled id, also inside the display text, and a closing tag inside CDATA",
         head + "  <DeviceID>@ID@</DeviceID>\n  <MetaData>\n    <DisplayText><![CDATA[<p>Thiết bị 9f00aa ký </AuthorisationData> "
                "hợp đồng</p>]]></DisplayText>\n  </MetaData>\n  <AuthorisationData>\n    <UserID>rsa-user</UserID>\n  ",
         "</AuthorisationData>\n</AuthorisationRequest>\n",
         head + "  <DeviceID>9f00aa</DeviceID>\n  <MetaData>\n    <DisplayText><![CDATA[<p>Thiết bị 9f00aa ký </AuthorisationData> "
                "hợp đồng</p>]]></DisplayText>\n  </MetaData>\n  <AuthorisationData>\n    <UserID>rsa-user</UserID>\n  "
                "</AuthorisationData>\n</AuthorisationRequest>\n",
         true},
        {"<DeviceID/>, non-ASCII display text",
         head + "<DeviceID>@ID@</DeviceID><MetaData><DisplayText>Chuyển 5.000.000 ₫ — “Hợp đồng”</DisplayText></MetaData>"
                "<AuthorisationData><Amount>5000000</Amount>",
         "</AuthorisationData></AuthorisationRequest>",
         head + "<DeviceID/><MetaData><DisplayText>Chuyển 5.000.000 ₫ — “Hợp đồng”</DisplayText></MetaData>"
                "<AuthorisationData><Amount>5000000</Amount></AuthorisationData></AuthorisationRequest>",
         true},
        {"<DeviceID></DeviceID>",
         "<Req><DeviceID>@ID@</DeviceID><MetaData><DisplayText>Pay</DisplayText></MetaData><AuthorisationData>n",
         "</AuthorisationData></Req>",
         "<Req><DeviceID></DeviceID><MetaData><DisplayText>Pay</DisplayText></MetaData><AuthorisationData>n</AuthorisationData></Req>",
         true},
        {"no DeviceID", "<Req><MetaData><DisplayText>Pay</DisplayText></MetaData><AuthorisationData>n",
         "</AuthorisationData></Req>",
         "<Req><MetaData><DisplayText>Pay</DisplayText></MetaData><AuthorisationData>n</AuthorisationData></Req>", true},
        {"no closing AuthorisationData tag",
         "<Req><DeviceID>@ID@</DeviceID><MetaData><DisplayText>Pay</DisplayText></MetaData><AuthorisationData/></Req>", "",
         "<Req><DeviceID/><MetaData><DisplayText>Pay</DisplayText></MetaData><AuthorisationData/></Req>", false},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.what);
        host->calls.clear();
        service->clearRecordedRequests();
        std::int64_t id = 0;
        if (f.signs) {
            id = pendingRequest("rsa-user", "", std::nullopt, f.request);
        } else {
            // The service hands out only what a device can sign: such a text comes from a
            // service that does not, played by a scripted fetch reply for a request it holds.
            id = pendingRequest("rsa-user", "Pay", std::nullopt, std::nullopt);
            const Value reply{{"transaction_id", Value(std::to_string(id))}, {"request", Value(Base64::encode(f.request))}};
            service->script(ra::Endpoint::PendingRequest,
                            ra::ScriptedReply::withStatus(
                                200, platform::foundation::JSONSerialization::stringWithJSONObject(reply, false).value_or("")));
        }
        open();
        authorise();
        const auto sent = recorded(ra::Endpoint::SignedResult);
        ASSERT_EQ(sent.size(), 1u);
        auto body = platform::foundation::JSONSerialization::JSONObjectWithData(sent[0].body, false);
        ASSERT_TRUE(body && body->isDictionary());
        const std::string encoded = body->get("request").stringValue().value_or("");
        EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos) << "the Base64 is one line";
        auto bytes = Base64::decode(encoded);
        ASSERT_TRUE(bytes);
        const std::string received(bytes->begin(), bytes->end());
        const std::string before = replace(f.before, "@ID@", deviceId);
        if (!f.signs) {
            EXPECT_EQ(received, before);
            EXPECT_EQ(service->request(id)->state, State::Pending);
            ASSERT_EQ(hostCalls().size(), 1u);
            EXPECT_EQ(hostCalls()[0].name, "requestAuthorised");
            EXPECT_EQ(hostCalls()[0].second, Value(400));
            tapAlertOk();
            // The request stays pending; the next fixtures need none pending.
            auto cancel = std::make_shared<Recorder>();
            auto request = std::make_shared<RemoteAuthSignCancelRequest>();
            request->setDelegate(cancel);
            request->remoteAuthSignCancelRequest(std::to_string(id), nullptr);
            EXPECT_TRUE(waitForCalls(*cancel));
            continue;
        }
        const std::string open = "<Signature><DigestMethod>SHA256</DigestMethod><SignatureValue>";
        const std::string close = "</SignatureValue></Signature>";
        ASSERT_EQ(received.compare(0, before.size(), before), 0) << received;
        ASSERT_EQ(received.compare(before.size(), open.size(), open), 0) << received;
        const std::size_t valueEnd = received.find(close, before.size() + open.size());
        ASSERT_NE(valueEnd, std::string::npos);
        const std::string value = received.substr(before.size() + open.size(), valueEnd - before.size() - open.size());
        EXPECT_EQ(received.substr(valueEnd), close + f.after);
        // 256 bytes of RSA-2048 signature: 344 characters in six lines joined by CRLF.
        EXPECT_EQ(value.size(), 344u + 10);
        std::vector<std::size_t> lineLengths;
        for (std::size_t start = 0;;) {
            const std::size_t end = value.find("\r\n", start);
            lineLengths.push_back((end == std::string::npos ? value.size() : end) - start);
            if (end == std::string::npos) break;
            start = end + 2;
        }
        EXPECT_EQ(lineLengths, (std::vector<std::size_t>{64, 64, 64, 64, 64, 24}));
        const auto stored = service->request(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->state, State::Authorised) << "the service verified the signature";
        EXPECT_EQ(stored->deviceId, deviceId);
        EXPECT_EQ(stored->signedXml, received);
        EXPECT_EQ(hostCalls().size(), 1u);
        EXPECT_EQ(where(), "home");
    }
}

// Every digest the service knows, with each key kind the device makes: RSA and EC in the
// keychain, EC in the secure element. Each request is shown after the one before is accepted;
// the host hears requestAuthorised once, when none is left.
TEST_F(SignedResults, EveryDigestWithEveryKeyKindVerifies) {
    auto& device = platform::device::DeviceProfile::current();
    device.setMachine("iPhone12,1");
    device.setSecureElement(true);
    struct KeyKind {
        const char* user;
        const char* type;
        int size;
        bool secureElement;
    };
    const KeyKind kinds[] = {{"rsa", "RSA", 2048, false}, {"ec256", "EC", 256, false}, {"ec384", "EC", 384, false},
                             {"enclave", "EC", 256, true}};
    const std::optional<std::string> digests[] = {std::string("SHA1"), std::string("SHA256"), std::string("SHA384"),
                                                  std::string("SHA512"), std::nullopt};
    for (const KeyKind& kind : kinds) {
        SCOPED_TRACE(kind.user);
        addUser(kind.user, kind.type, kind.size, kind.secureElement, kind.secureElement);
        const std::string deviceId = registerDevice(kind.user);
        std::vector<std::int64_t> ids;
        for (const auto& digest : digests) ids.push_back(pendingRequest(kind.user, "Hợp đồng " + digest.value_or("default"), digest));
        host->calls.clear();
        open();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            SCOPED_TRACE(digests[i].value_or("absent"));
            ASSERT_EQ(where(), "screen");
            authorise();
            const auto stored = service->request(ids[i]);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->state, State::Authorised);
            EXPECT_EQ(stored->deviceId, deviceId);
            const std::string method = "<DigestMethod>" + digests[i].value_or("SHA256") + "</DigestMethod>";
            EXPECT_NE(stored->signedXml.find(method), std::string::npos);
            // Each approval reaches the host once: the one before as this one is accepted (the
            // follow-up showed the next request), the last when nothing more is pending.
            EXPECT_EQ(hostCalls().size(), i + 1 == ids.size() ? ids.size() : i);
        }
        ASSERT_EQ(hostCalls().size(), ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(hostCalls()[i].name, "requestAuthorised");
            EXPECT_EQ(hostCalls()[i].first.get("transaction_id"), Value(std::to_string(ids[i])));
            EXPECT_EQ(hostCalls()[i].second, Value(200));
        }
        EXPECT_EQ(where(), "home");
    }
}

}  // namespace
}  // namespace zephal::testing
