#include <gtest/gtest.h>

#include "ServiceFixture.h"
#include "platform/foundation/Base64.h"
#include "services/remote_auth/AuthorisationXml.h"

namespace services_test {
namespace {

using nlohmann::json;
using platform::foundation::Base64;
using platform::foundation::Bytes;
using namespace services::remote_auth;

TEST(AuthorisationXml, FindsTheSignatureOnlyInTheDevicesFormAndPlace) {
    const std::string request = "<R><DeviceID>D1</DeviceID><AuthorisationData>1</AuthorisationData ><AuthorisationData>2</AuthorisationData></R>";
    const std::string sig = "<Signature><DigestMethod>SHA256</DigestMethod><SignatureValue>QUJD\r\nREVG</SignatureValue></Signature>";
    auto found = AuthorisationXml::signatureOf("<R><DeviceID>D1</DeviceID><AuthorisationData>1" + sig + "</AuthorisationData ><AuthorisationData>2</AuthorisationData></R>", request);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->digestMethod, "SHA256");
    EXPECT_EQ(found->signatureValue, "QUJD\r\nREVG");
    const std::vector<std::string> refused{
        request,                                                                                  // none
        "<R><DeviceID>D1</DeviceID><AuthorisationData>1</AuthorisationData ><AuthorisationData>2" + sig + "</AuthorisationData></R>",  // the second
        "<R><DeviceID>D1</DeviceID><AuthorisationData>1" + sig + "</AuthorisationData ><AuthorisationData>2" + sig + "</AuthorisationData></R>",  // both
        "<R><DeviceID>D2</DeviceID><AuthorisationData>1" + sig + "</AuthorisationData ><AuthorisationData>2</AuthorisationData></R>",  // another text
        "<R><DeviceID>D1</DeviceID><AuthorisationData>1" + sig + " </AuthorisationData ><AuthorisationData>2</AuthorisationData></R>",  // not in front
        "<R><DeviceID>D1</DeviceID><AuthorisationData>1<Signature><DigestMethod>SHA256</DigestMethod></Signature></AuthorisationData ><AuthorisationData>2</AuthorisationData></R>",
    };
    for (const auto& text : refused) EXPECT_FALSE(AuthorisationXml::signatureOf(text, request)) << text;

    EXPECT_TRUE(AuthorisationXml::isAcceptable("<R><DeviceID/></R>"));
    EXPECT_FALSE(AuthorisationXml::isSignable("<R><DeviceID/></R>"));  // nothing to sign in front of
    EXPECT_FALSE(AuthorisationXml::isAcceptable("<!DOCTYPE R [<!ENTITY e \"x\">]><R>&e;</R>"));
    EXPECT_FALSE(AuthorisationXml::isAcceptable("<R><unclosed></R>"));
}

class SignedResultTest : public ServiceTest {
protected:
    struct Pending {
        std::int64_t id = 0;
        std::string xml;
        std::optional<std::string> algorithm;
    };
    Pending fetch(const std::string& token) {
        Reply r = call("GET", "/v1/authorization/request", token);
        Pending p;
        if (r.status != 200 || r.body.empty()) return p;
        p.id = std::stoll(r.body.value("transaction_id", "0"));
        auto xml = Base64::decode(r.body.value("request", ""));
        if (xml) p.xml.assign(xml->begin(), xml->end());
        if (r.body.contains("hash_algorithm")) p.algorithm = r.body["hash_algorithm"].get<std::string>();
        return p;
    }
    Reply sendSigned(const std::string& token, std::int64_t id, const std::string& signedXml) {
        json body{{"request", Base64::encode(signedXml)}};
        return call("PUT", "/v1/authorization/request/" + std::to_string(id), token, body.dump(2));
    }
    // Signs as the device: DeviceID filled, digest of that text, signature inserted.
    std::string sign(const Pending& p, const std::string& deviceId, EVP_PKEY* key, const std::string& signAlgorithm = "") {
        std::string algorithm = p.algorithm.value_or("SHA256");
        std::string filled = withDeviceId(p.xml, deviceId);
        Bytes signature = deviceSign(key, signAlgorithm.empty() ? algorithm : signAlgorithm, digestOf(algorithm, filled));
        return insertSignature(filled, algorithm, base64Lines(signature));
    }
};

TEST_F(SignedResultTest, PendingRequestRecord) {
    std::string alice = userToken("alice");
    Reply none = call("GET", "/v1/authorization/request", alice);
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, json::object());

    std::int64_t first = service->createPendingRequest({"alice", "Sign <b>contract</b> & pay", std::nullopt, std::nullopt});
    service->createPendingRequest({"alice", "second", std::string("SHA384"), std::nullopt});
    service->createPendingRequest({"bob", "bob's", std::nullopt, std::nullopt});
    Reply r = call("GET", "/v1/authorization/request", alice);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.value("transaction_id", ""), std::to_string(first));
    EXPECT_EQ(r.body.value("request_id", 0), first);
    EXPECT_FALSE(r.body.contains("hash_algorithm"));
    auto xml = Base64::decode(r.body.value("request", ""));
    ASSERT_TRUE(xml);
    std::string text(xml->begin(), xml->end());
    EXPECT_NE(text.find("<DeviceID/>"), std::string::npos);
    EXPECT_NE(text.find("<MetaData>"), std::string::npos);
    EXPECT_NE(text.find("<DisplayText>Sign &lt;b&gt;contract&lt;/b&gt; &amp; pay</DisplayText>"), std::string::npos);
    EXPECT_NE(text.find("</AuthorisationData>"), std::string::npos);

    EXPECT_EQ(call("DELETE", "/v1/authorization/request/" + std::to_string(first), alice).status, 200);
    Pending next = fetch(alice);
    EXPECT_EQ(next.id, first + 1);
    EXPECT_EQ(next.algorithm.value_or(""), "SHA384");
}

TEST_F(SignedResultTest, AcceptsSignaturesOfEveryKeyKindWithTheDevicePadding) {
    struct Case {
        const char* name;
        KeyPtr (*key)();
        std::optional<std::string> algorithm;
    };
    const std::vector<Case> cases{
        {"RSA, no algorithm named (SHA256 with DigestInfo)", [] { return makeRsaKey(); }, std::nullopt},
        {"RSA SHA256", [] { return makeRsaKey(); }, std::string("SHA256")},
        {"RSA SHA384", [] { return makeRsaKey(); }, std::string("SHA384")},
        {"RSA SHA512", [] { return makeRsaKey(); }, std::string("SHA512")},
        {"RSA SHA1 (bare digest)", [] { return makeRsaKey(); }, std::string("SHA1")},
        {"EC P-256 SHA256", [] { return makeEcKey("P-256"); }, std::string("SHA256")},
        {"EC P-384 SHA384", [] { return makeEcKey("P-384"); }, std::string("SHA384")},
        {"EC P-521 SHA512", [] { return makeEcKey("P-521"); }, std::string("SHA512")},
        {"EC P-256 SHA1", [] { return makeEcKey("P-256"); }, std::string("SHA1")},
    };
    std::string alice = userToken("alice");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = c.key();
        std::string deviceId = "device" + std::to_string(n++);
        ASSERT_EQ(registerDevice(alice, deviceId, key.get()).status, 200);
        std::int64_t id = service->createPendingRequest({"alice", c.name, c.algorithm, std::nullopt});
        Pending p = fetch(alice);
        ASSERT_EQ(p.id, id);
        std::string signedXml = sign(p, deviceId, key.get());
        Reply r = sendSigned(alice, id, signedXml);
        EXPECT_EQ(r.status, 200) << r.body.dump();
        EXPECT_EQ(r.body.value("status", ""), "AUTHORISED");
        auto stored = service->request(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->state, AuthorisationRequest::State::Authorised);
        EXPECT_EQ(stored->deviceId, deviceId);
        EXPECT_EQ(stored->signedXml, signedXml);
        // Answered once only.
        EXPECT_EQ(sendSigned(alice, id, signedXml).status, 409);
    }
}

TEST_F(SignedResultTest, RefusesWhatDoesNotVerify) {
    std::string alice = userToken("alice");
    auto rsa = makeRsaKey(), ec = makeEcKey("P-256"), stranger = makeRsaKey();
    ASSERT_EQ(registerDevice(alice, "rsa-device", rsa.get()).status, 200);
    ASSERT_EQ(registerDevice(alice, "ec-device", ec.get()).status, 200);
    std::int64_t id = service->createPendingRequest({"alice", "Pay 5 EUR", std::string("SHA1"), std::nullopt});
    Pending p = fetch(alice);
    ASSERT_EQ(p.id, id);

    std::string filled = withDeviceId(p.xml, "rsa-device");
    Bytes digest = digestOf("SHA1", filled);
    std::string changed = p.xml;
    changed.replace(changed.find("Pay 5 EUR"), 9, "Pay 9 EUR");
    struct Case {
        const char* name;
        std::string signedXml;
        std::string error;
    };
    const std::vector<Case> cases{
        {"another key", sign(p, "rsa-device", stranger.get()), "invalid_signature"},
        {"the key of the other device", sign(p, "rsa-device", ec.get()), "invalid_signature"},
        {"SHA1 with a DigestInfo", insertSignature(filled, "SHA1", base64Lines(deviceSign(rsa.get(), "SHA256", digest))),
         "invalid_signature"},
        {"digest method other than the request's", sign(Pending{id, p.xml, std::string("SHA256")}, "rsa-device", rsa.get()),
         "invalid_signature"},
        {"display text changed", sign(Pending{id, changed, p.algorithm}, "rsa-device", rsa.get()), "invalid_request"},
        {"device of nobody", sign(p, "unknown-device", rsa.get()), "invalid_request"},
        {"no signature", filled, "invalid_signature"},
        {"document type", "<!DOCTYPE R>" + sign(p, "rsa-device", rsa.get()), "invalid_request"},
    };
    for (const auto& c : cases) {
        Reply r = sendSigned(alice, id, c.signedXml);
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(r.body.value("error", ""), c.error) << c.name;
        EXPECT_FALSE(r.body.value("error_description", "").empty());
    }
    EXPECT_EQ(service->request(id)->state, AuthorisationRequest::State::Pending);

    EXPECT_EQ(sendSigned(userToken("bob"), id, sign(p, "rsa-device", rsa.get())).status, 404);
    EXPECT_EQ(sendSigned(alice, 999999, sign(p, "rsa-device", rsa.get())).status, 404);
    EXPECT_EQ(sendSigned(clientToken(), id, sign(p, "rsa-device", rsa.get())).status, 401);
    EXPECT_EQ(sendSigned(alice, id, sign(p, "rsa-device", rsa.get())).status, 200);
}

TEST_F(SignedResultTest, DeclineChangesTheState) {
    std::string alice = userToken("alice");
    std::int64_t id = service->createPendingRequest({"alice", "x", std::nullopt, std::nullopt});
    EXPECT_EQ(call("DELETE", "/v1/authorization/request/" + std::to_string(id), userToken("bob")).status, 404);
    Reply r = call("DELETE", "/v1/authorization/request/" + std::to_string(id), alice);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.value("status", ""), "DECLINED");
    EXPECT_EQ(service->request(id)->state, AuthorisationRequest::State::Declined);
    EXPECT_EQ(call("DELETE", "/v1/authorization/request/" + std::to_string(id), alice).status, 409);
    EXPECT_EQ(call("GET", "/v1/authorization/request", alice).body, json::object());
    EXPECT_EQ(call("DELETE", "/v1/authorization/request/abc", alice).status, 404);
}

// A "handled" script lets the operation take effect and only changes the answer; a plain
// status script answers in its place and the request stays as it was.
TEST_F(SignedResultTest, HandledScriptsTakeEffectStatusScriptsDoNot) {
    std::string alice = userToken("alice");
    std::int64_t first = service->createPendingRequest({"alice", "x", std::nullopt, std::nullopt});
    std::int64_t second = service->createPendingRequest({"alice", "y", std::nullopt, std::nullopt});
    service->script(Endpoint::CancelRequest, ScriptedReply::withStatus(500, R"({"error_description":"down"})"));
    service->script(Endpoint::CancelRequest, ScriptedReply::handled(201));
    service->script(Endpoint::CancelRequest, ScriptedReply::handled(202, R"({"note":"replaced"})"));
    Reply refused = call("DELETE", "/v1/authorization/request/" + std::to_string(first), alice);
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(service->request(first)->state, AuthorisationRequest::State::Pending);
    Reply handled = call("DELETE", "/v1/authorization/request/" + std::to_string(first), alice);
    EXPECT_EQ(handled.status, 201);
    EXPECT_EQ(handled.body.value("status", ""), "DECLINED");
    EXPECT_EQ(service->request(first)->state, AuthorisationRequest::State::Declined);
    Reply replaced = call("DELETE", "/v1/authorization/request/" + std::to_string(second), alice);
    EXPECT_EQ(replaced.status, 202);
    EXPECT_EQ(replaced.body, (json{{"note", "replaced"}}));
    EXPECT_EQ(service->request(second)->state, AuthorisationRequest::State::Declined);
}

// A request lives 600 seconds on the clock; answers that come later get 408, answers for a
// request that does not exist stay 404.
TEST_F(SignedResultTest, ExpiredRequestsAnswer408) {
    std::string alice = userToken("alice");
    auto key = makeEcKey("P-256");
    ASSERT_EQ(registerDevice(alice, "dev", key.get()).status, 200);
    std::int64_t first = service->createPendingRequest({"alice", "Pay 1 EUR", std::nullopt, std::nullopt});
    std::int64_t second = service->createPendingRequest({"alice", "Pay 2 EUR", std::nullopt, std::nullopt});
    Pending p = fetch(alice);
    ASSERT_EQ(p.id, first);
    std::string signedXml = sign(p, "dev", key.get());

    env.advance(599);
    alice = userToken("alice");
    EXPECT_EQ(fetch(alice).id, first);
    env.advance(2);
    EXPECT_EQ(call("GET", "/v1/authorization/request", alice).body, json::object());  // no longer offered
    std::int64_t third = service->createPendingRequest({"alice", "Pay 3 EUR", std::nullopt, std::nullopt});
    EXPECT_EQ(fetch(alice).id, third);

    Reply late = sendSigned(alice, first, signedXml);
    EXPECT_EQ(late.status, 408);
    EXPECT_EQ(late.body.value("error", ""), "request_expired");
    EXPECT_FALSE(late.body.value("error_description", "").empty());
    EXPECT_EQ(call("DELETE", "/v1/authorization/request/" + std::to_string(second), alice).status, 408);
    EXPECT_EQ(service->request(first)->state, AuthorisationRequest::State::Expired);
    EXPECT_EQ(call("GET", "/admin/requests/" + std::to_string(second), "", "", "", {{"X-Admin-Secret", kAdminSecret}})
                  .body.value("status", ""),
              "EXPIRED");

    for (const std::string& id : {std::string("999999"), std::string("abc")}) {
        const std::string path = "/v1/authorization/request/" + id;
        EXPECT_EQ(call("PUT", path, alice, json{{"request", Base64::encode(signedXml)}}.dump()).status, 404) << id;
        EXPECT_EQ(call("DELETE", path, alice).status, 404) << id;
    }
    EXPECT_EQ(call("DELETE", "/v1/authorization/request/" + std::to_string(first), userToken("bob")).status, 404);
    // The live one is answered as usual.
    EXPECT_EQ(call("DELETE", "/v1/authorization/request/" + std::to_string(third), alice).status, 200);
}

TEST_F(SignedResultTest, CustomRequestXml) {
    const std::string xml =
        "<?xml version=\"1.0\"?><Req><DeviceID></DeviceID><MetaData><DisplayText>PGI+aGk8L2I+</DisplayText></MetaData>"
        "<AuthorisationData>a</AuthorisationData><AuthorisationData>b</AuthorisationData></Req>";
    EXPECT_EQ(service->createPendingRequest({"alice", "", std::nullopt, std::string("<!DOCTYPE x><x/>")}), 0);
    std::int64_t id = service->createPendingRequest({"alice", "", std::nullopt, xml});
    ASSERT_GT(id, 0);
    std::string alice = userToken("alice");
    auto key = makeEcKey("P-384");
    ASSERT_EQ(registerDevice(alice, "dev", key.get()).status, 200);
    Pending p = fetch(alice);
    ASSERT_EQ(p.xml, xml);
    std::string filled = p.xml;
    filled.replace(filled.find("<DeviceID></DeviceID>"), 21, "<DeviceID>dev</DeviceID>");
    const std::string signature = base64Lines(deviceSign(key.get(), "SHA256", digestOf("SHA256", filled)));
    // The device signs in front of the first AuthorisationData only; a signature in front of
    // both is not what it signed.
    std::string both = insertSignature(filled, "SHA256", signature);
    const std::string second = "b</AuthorisationData>";
    both.insert(both.find(second) + 1, "<Signature><DigestMethod>SHA256</DigestMethod><SignatureValue>" + signature +
                                           "</SignatureValue></Signature>");
    EXPECT_EQ(sendSigned(alice, id, both).status, 400);
    EXPECT_EQ(sendSigned(alice, id, insertSignature(filled, "SHA256", signature)).status, 200);
}

}  // namespace
}  // namespace services_test
