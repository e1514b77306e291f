// The approval of a pending request without a screen: a fetched record in, one outcome out, with
// a scripted signer and sender. What the person sees of each outcome is PendingAuthoriseTest's.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Base64.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/support/Reachability.h"
#include "platform/support/SystemLog.h"
#include "sdk/SdkTestSupport.h"
#include "ZephalMobileSDK/Approval/Approval.h"
#include "ZephalMobileSDK/Approval/SignedResultSender.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/Screens/ZephalBaseViewController.h"
#include "platform/support/ProgressOverlay.h"

namespace zephal::testing {
namespace {

using platform::foundation::Base64;
using platform::foundation::Bytes;
using platform::foundation::DispatchQueue;
using platform::foundation::Value;
using Kind = ApprovalOutcome::Kind;
using Step = ApprovalOutcome::Step;
using Reply = ApprovalSender::Reply;

// The id the approval writes into the request's DeviceID element; kFilled, oldIdFilled and
// signedWith spell it out inline, so changing it means changing them too.
constexpr const char* kDeviceId = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
// What the scripted digest always returns; sign checks that it got exactly these bytes, so a "sign
// another digest" call shows the approval signed something other than the digest result.
const Bytes kDigest{0xd1, 0x9e, 0x57};
// Returned by sign only when signing is 0; its Base64 is the SignatureValue that every signed
// expectation carries.
const Bytes kSignature{0x01, 0x02, 0x03};  // "AQID"

// The key library as a script: what the lookup and the signature answer, and what it was asked.
class ScriptedSigner : public ApprovalSigner {
public:
    std::optional<std::int32_t> lookup = 0;  // none: the device has no key attributes
    // Status that sign reports; any value other than 0 also empties the signature bytes, so only 0
    // yields kSignature.
    std::int32_t signing = 0;
    // One entry per call, in order: "key", "digest <name or (none)>", "sign <algorithm>"; tests
    // compare the whole vector, so an extra, missing or reordered call fails.
    std::vector<std::string> calls;
    // The last text given to digest, kept as a string so tests can compare it with the XML after
    // DeviceID filling.
    std::string digested;

    std::optional<std::int32_t> fetchKey() override {
        calls.push_back("key");
        return lookup;
    }
    // The name is logged as given, "(none)" when the record had none, so rows can tell an absent
    // name from a named SHA256.
    Bytes digest(const std::optional<std::string>& algorithm, const Bytes& text) override {
        calls.push_back("digest " + algorithm.value_or("(none)"));
        digested.assign(text.begin(), text.end());
        return kDigest;
    }
    Signature sign(const Bytes& digest, const std::string& algorithm) override {
        calls.push_back(digest == kDigest ? "sign " + algorithm : "sign another digest");
        return Signature{signing, signing == 0 ? kSignature : Bytes{}};
    }
};

// The service as a script: it records what is sent and answers on the main queue, as the
// SDK's sender does.
class ScriptedSender : public ApprovalSender {
public:
    // Defaults to a delivered AUTHORISED reply with status 200; rows replace it before approving.
    Reply answer{true, Value{{"status", Value("AUTHORISED")}}, Value(200)};
    std::vector<std::pair<std::string, Value>> sent;

    void send(const std::string& requestId, const Value& body, Replied replied) override {
        sent.emplace_back(requestId, body);
        // The reply is posted rather than called directly, so no outcome can arrive before approve
        // returns. The answer is captured by value at send time.
        DispatchQueue::main().async([replied, answer = answer] { replied(answer); });
    }
};

// Builds a fetched record: transaction_id, and the XML Base64-encoded under request.
// hash_algorithm is set only when given, so the default leaves the key absent rather than null,
// which the reading test tells apart. The default id 42 is why sent ids are checked against "42".
Value record(const std::string& xml, Value hashAlgorithm = Value(), Value id = Value(std::int64_t{42})) {
    Value record{{"transaction_id", id}, {"request", Value(Base64::encode(xml))}};
    if (!hashAlgorithm.isAbsent()) record.set("hash_algorithm", hashAlgorithm);
    return record;
}

// An empty DeviceID element and non-ASCII display text, so filling and DisplayText reading are
// checked on multi-byte UTF-8.
const std::string kRequest =
    "<Req><DeviceID/><MetaData><DisplayText>Chuyển 10 €</DisplayText></MetaData>"
    "<AuthorisationData><Amount>10</Amount></AuthorisationData></Req>";
// kRequest with kDeviceId inside DeviceID: the text the signer is expected to digest.
const std::string kFilled =
    "<Req><DeviceID>0f1e2d3c4b5a69788796a5b4c3d2e1f0</DeviceID><MetaData><DisplayText>Chuyển 10 €</DisplayText></MetaData>"
    "<AuthorisationData><Amount>10</Amount></AuthorisationData></Req>";

// kFilled with a Signature element, holding the digest name and the Base64 of kSignature, placed
// just before the closing AuthorisationData tag.
std::string signedWith(const std::string& method) {
    return "<Req><DeviceID>0f1e2d3c4b5a69788796a5b4c3d2e1f0</DeviceID><MetaData><DisplayText>Chuyển 10 €</DisplayText>"
           "</MetaData><AuthorisationData><Amount>10</Amount><Signature><DigestMethod>" +
           method + "</DigestMethod><SignatureValue>AQID</SignatureValue></Signature></AuthorisationData></Req>";
}

class ApprovalTest : public SdkTest {
protected:
    struct Run {
        std::vector<ApprovalOutcome> outcomes;
        bool atOnce = false;  // the outcome came before approve returned
    };

    // Reads and approves the record, notes whether an outcome came before approve returned, then
    // pumps the run loop until one arrives and drains what is left queued, so a second, late
    // outcome would also land in outcomes.
    Run approve(const Value& fetched) {
        Run run;
        Approval::approve(Approval::read(fetched), kDeviceId, signer, sender,
                          [&run](const ApprovalOutcome& outcome) { run.outcomes.push_back(outcome); });
        // Read before pumping: anything already here was delivered inside approve itself.
        run.atOnce = !run.outcomes.empty();
        env.pump([&] { return !run.outcomes.empty(); });
        env.drain();
        return run;
    }
    // The signed XML the service was sent, decoded; none when nothing was sent.
    std::optional<std::string> sentXml() const {
        if (sender.sent.empty()) return std::nullopt;
        // More than one send is flagged, but only the first body is decoded.
        EXPECT_EQ(sender.sent.size(), 1u);
        const Value& body = sender.sent.front().second;
        // The body holds the request key and nothing else.
        EXPECT_EQ(body.size(), 1u);
        const std::string encoded = body.get("request").stringValue().value_or("");
        EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos) << "the Base64 is one line";
        auto bytes = Base64::decode(encoded);
        // Text that does not decode gives "(not Base64)", which then fails the comparison with the
        // expected XML.
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(not Base64)");
    }

    // Members so approve can pass them on; each row resets them by assignment, which also empties
    // their logs.
    ScriptedSigner signer;
    ScriptedSender sender;
};

// A signable record, each digest name, each kind of DeviceID element, and each answer of the
// service: the text digested, the signer's calls, the XML sent and the outcome.
TEST_F(ApprovalTest, ASignableRecordIsSignedSentAndAnswered) {
    // No DeviceID element at all: the text is digested as it came, and the signature goes at the
    // end of AuthorisationData.
    const std::string noDeviceId = "<Req><MetaData><DisplayText>Pay</DisplayText></MetaData><AuthorisationData>n</AuthorisationData></Req>";
    // DeviceID holds "ab12", which also appears in DisplayText and AuthorisationData; only the
    // element's text is replaced, and the other occurrences stay.
    const std::string oldId =
        "<Req><DeviceID>ab12</DeviceID><MetaData><DisplayText>Pay ab12</DisplayText></MetaData><AuthorisationData>ab12</AuthorisationData></Req>";
    const std::string oldIdFilled = "<Req><DeviceID>0f1e2d3c4b5a69788796a5b4c3d2e1f0</DeviceID><MetaData><DisplayText>Pay ab12"
                                    "</DisplayText></MetaData><AuthorisationData>ab12</AuthorisationData></Req>";
    // AuthorisationData is self-closed, so there is no closing tag to put the signature before:
    // the filled text is still digested and signed but sent unchanged.
    const std::string noClosingTag = "<Req><DeviceID></DeviceID><MetaData><DisplayText>Pay</DisplayText></MetaData><AuthorisationData/></Req>";
    const std::string signature = "<Signature><DigestMethod>SHA256</DigestMethod><SignatureValue>AQID</SignatureValue></Signature>";
    struct Row {
        const char* what;
        Value record;
        Reply answer;
        std::string digested;
        std::string digestCall;
        std::string signCall;
        std::string sent;
        Kind kind;
        std::int64_t status;
    };
    const Value authorised{{"status", Value("AUTHORISED")}};
    const Reply ok{true, authorised, Value(200)};
    // The first five rows vary hash_algorithm: absent digests with "(none)" and signs with SHA256,
    // a named one goes to both calls; 201 still counts as Accepted. 408, 0, 401 and 500 give
    // Refused with the reply kept, and a default Reply gives NotSent with status 0.
    const Row rows[] = {
        {"no algorithm: SHA-256", record(kRequest), ok, kFilled, "digest (none)", "sign SHA256", signedWith("SHA256"), Kind::Accepted, 200},
        {"SHA1", record(kRequest, Value("SHA1")), ok, kFilled, "digest SHA1", "sign SHA1", signedWith("SHA1"), Kind::Accepted, 200},
        {"SHA256 named", record(kRequest, Value("SHA256")), ok, kFilled, "digest SHA256", "sign SHA256", signedWith("SHA256"),
         Kind::Accepted, 200},
        {"SHA384", record(kRequest, Value("SHA384")), ok, kFilled, "digest SHA384", "sign SHA384", signedWith("SHA384"), Kind::Accepted,
         200},
        {"SHA512, 201", record(kRequest, Value("SHA512")), Reply{true, authorised, Value(201)}, kFilled, "digest SHA512", "sign SHA512",
         signedWith("SHA512"), Kind::Accepted, 201},
        {"no DeviceID: the text as it came", record(noDeviceId), ok, noDeviceId, "digest (none)", "sign SHA256",
         "<Req><MetaData><DisplayText>Pay</DisplayText></MetaData><AuthorisationData>n" + signature + "</AuthorisationData></Req>",
         Kind::Accepted, 200},
        {"an old id: the element's text only", record(oldId), ok, oldIdFilled, "digest (none)", "sign SHA256",
         oldIdFilled.substr(0, oldIdFilled.find("</AuthorisationData>")) + signature + "</AuthorisationData></Req>", Kind::Accepted, 200},
        {"no closing AuthorisationData tag: sent without a signature", record(noClosingTag), ok,
         "<Req><DeviceID>0f1e2d3c4b5a69788796a5b4c3d2e1f0</DeviceID><MetaData><DisplayText>Pay</DisplayText></MetaData>"
         "<AuthorisationData/></Req>",
         "digest (none)", "sign SHA256",
         "<Req><DeviceID>0f1e2d3c4b5a69788796a5b4c3d2e1f0</DeviceID><MetaData><DisplayText>Pay</DisplayText></MetaData>"
         "<AuthorisationData/></Req>",
         Kind::Accepted, 200},
        {"408: the request is gone", record(kRequest), Reply{true, Value("The authorisation request has expired"), Value(408)}, kFilled,
         "digest (none)", "sign SHA256", signedWith("SHA256"), Kind::Refused, 408},
        {"0: no reply", record(kRequest), Reply{true, Value("The request timed out."), Value(0)}, kFilled, "digest (none)",
         "sign SHA256", signedWith("SHA256"), Kind::Refused, 0},
        {"401", record(kRequest), Reply{true, Value("The access token is invalid or has expired"), Value(401)}, kFilled,
         "digest (none)", "sign SHA256", signedWith("SHA256"), Kind::Refused, 401},
        {"500", record(kRequest), Reply{true, Value("The service failed"), Value(500)}, kFilled, "digest (none)", "sign SHA256",
         signedWith("SHA256"), Kind::Refused, 500},
        {"no connection", record(kRequest), Reply{}, kFilled, "digest (none)", "sign SHA256", signedWith("SHA256"), Kind::NotSent, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Fresh scripts per row so call logs and sent bodies hold only this row's work.
        signer = ScriptedSigner();
        sender = ScriptedSender();
        sender.answer = row.answer;
        const Run run = approve(row.record);

        // Every row here runs all three key steps, once each, in this order.
        EXPECT_EQ(signer.calls, (std::vector<std::string>{"key", row.digestCall, row.signCall}));
        EXPECT_EQ(signer.digested, row.digested);
        ASSERT_EQ(sender.sent.size(), 1u);
        // The id sent is the text form of the integer transaction_id 42.
        EXPECT_EQ(sender.sent[0].first, "42");
        EXPECT_EQ(sentXml(), row.sent);
        ASSERT_EQ(run.outcomes.size(), 1u);
        EXPECT_FALSE(run.atOnce) << "the reply comes on the main queue";
        const ApprovalOutcome& outcome = run.outcomes[0];
        EXPECT_EQ(outcome.kind, row.kind);
        EXPECT_EQ(outcome.step, Step::Sending);
        // The outcome carries the reply value exactly as the sender gave it.
        EXPECT_EQ(outcome.reply, row.answer.reply);
        EXPECT_EQ(outcome.status.integerValue(), row.status);
    }
}

// The key library's statuses at the lookup and at the signature end the approval there, at
// once, with nothing sent; only an unnamed status of the lookup is written to the system log.
TEST_F(ApprovalTest, KeyStatusesEndTheApprovalAtTheirStep) {
    struct Row {
        std::optional<std::int32_t> lookup;
        std::int32_t signing;
        Kind kind;
        Step step;
        std::optional<std::string> logLine;
    };
    // The first eight rows stop at the lookup, with a missing lookup value giving NoKeyAttributes;
    // the last seven repeat the same statuses at the signature. Only -34018 at the lookup expects
    // a log line.
    const Row rows[] = {
        {-25300, 0, Kind::SecurityChanged, Step::KeyLookup, std::nullopt},
        {-26275, 0, Kind::SecurityChanged, Step::KeyLookup, std::nullopt},
        {-50, 0, Kind::SecurityChanged, Step::KeyLookup, std::nullopt},
        {-128, 0, Kind::Cancelled, Step::KeyLookup, std::nullopt},
        {-25293, 0, Kind::WrongAttempt, Step::KeyLookup, std::nullopt},
        {-25291, 0, Kind::NoKeychain, Step::KeyLookup, std::nullopt},
        {-34018, 0, Kind::KeyFailed, Step::KeyLookup, "Status of Resposne : -34018"},
        {std::nullopt, 0, Kind::NoKeyAttributes, Step::KeyLookup, std::nullopt},
        {0, -25300, Kind::SecurityChanged, Step::Signature, std::nullopt},
        {0, -26275, Kind::SecurityChanged, Step::Signature, std::nullopt},
        {0, -50, Kind::SecurityChanged, Step::Signature, std::nullopt},
        {0, -128, Kind::Cancelled, Step::Signature, std::nullopt},
        {0, -25293, Kind::WrongAttempt, Step::Signature, std::nullopt},
        {0, -25291, Kind::NoKeychain, Step::Signature, std::nullopt},
        {0, -34018, Kind::KeyFailed, Step::Signature, std::nullopt},
    };
    for (const Row& row : rows) {
        // The lookup status when present and not 0, else the signing status: {0, -128} gives -128,
        // and {none, 0} gives 0.
        const std::int32_t status = row.lookup.value_or(0) != 0 ? *row.lookup : row.signing;
        SCOPED_TRACE(std::string(row.step == Step::KeyLookup ? "lookup " : "signature ") +
                     (row.lookup ? std::to_string(status) : "without key attributes"));
        signer = ScriptedSigner();
        sender = ScriptedSender();
        signer.lookup = row.lookup;
        signer.signing = row.signing;
        // Cleared per row so lines holds only this row's writes.
        platform::support::SystemLog::shared().clear();
        const Run run = approve(record(kRequest));

        ASSERT_EQ(run.outcomes.size(), 1u);
        // Key steps end synchronously, unlike the sender path.
        EXPECT_TRUE(run.atOnce);
        EXPECT_EQ(run.outcomes[0].kind, row.kind);
        EXPECT_EQ(run.outcomes[0].step, row.step);
        // keyStatus is the status that stopped the approval, 0 when the lookup found no key
        // attributes.
        EXPECT_EQ(run.outcomes[0].keyStatus, row.lookup ? status : 0);
        const std::vector<std::string> keyOnly{"key"};
        const std::vector<std::string> all{"key", "digest (none)", "sign SHA256"};
        // A stop at the lookup makes no digest or sign call; a stop at the signature has made all
        // three.
        EXPECT_EQ(signer.calls, row.step == Step::KeyLookup ? keyOnly : all);
        EXPECT_TRUE(sender.sent.empty());
        const auto lines = platform::support::SystemLog::shared().lines();
        EXPECT_EQ(lines, row.logLine ? std::vector<std::string>{*row.logLine} : std::vector<std::string>{});
    }
}

// What the device cannot put its name to asks for no key and sends nothing.
TEST_F(ApprovalTest, ARecordThatCannotBeSignedAsksForNoKey) {
    // Valid Base64 of plain text; noRequest lacks the key, and notBase64 holds a number where the
    // text belongs.
    const Value notXml{{"transaction_id", Value("7")}, {"request", Value(Base64::encode("Pay 10 EUR"))}};
    const Value noRequest{{"transaction_id", Value("7")}};
    const Value notBase64{{"transaction_id", Value("7")}, {"request", Value(std::int64_t{5})}};
    const struct {
        const char* what;
        Value record;
    } rows[] = {
        {"sha256 (a name in another case)", record(kRequest, Value("sha256"))},
        {"MD5", record(kRequest, Value("MD5"))},
        {"a JSON null", record(kRequest, Value::null())},
        {"a number", record(kRequest, Value(std::int64_t{256}))},
        {"an empty name", record(kRequest, Value(""))},
        {"no DisplayText", record("<Req><DeviceID/><AuthorisationData>n</AuthorisationData></Req>")},
        {"a DisplayText that holds markup", record("<Req><MetaData><DisplayText><b>Pay</b></DisplayText></MetaData></Req>")},
        {"text that is not XML", notXml},
        {"no request", noRequest},
        {"a request that is no text", notBase64},
    };
    // Refused rows include a lowercase algorithm name, a null, a number or an empty name, unlike
    // an absent one, and DisplayText that is missing or holds child elements.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        signer = ScriptedSigner();
        sender = ScriptedSender();
        const Run run = approve(row.record);
        ASSERT_EQ(run.outcomes.size(), 1u);
        // Refused while reading, before any key prompt, so the outcome comes synchronously.
        EXPECT_TRUE(run.atOnce);
        EXPECT_EQ(run.outcomes[0].kind, Kind::NotSignable);
        EXPECT_EQ(run.outcomes[0].step, Step::Reading);
        EXPECT_TRUE(signer.calls.empty()) << "no key prompt";
        EXPECT_TRUE(sender.sent.empty());
    }
}

// The record's values as the approval reads them.
TEST_F(ApprovalTest, ReadingTheRecord) {
    const struct {
        Value id;
        std::string expected;
    } ids[] = {{Value(std::int64_t{42}), "42"}, {Value(42.0), "42"}, {Value("tx-7/1"), "tx-7/1"}, {Value(), ""}, {Value::null(), ""}};
    for (const auto& c : ids) EXPECT_EQ(Approval::read(record(kRequest, Value(), c.id)).requestId, c.expected) << c.id.description();

    const Approval::Request read = Approval::read(record(kRequest, Value("SHA384")));
    EXPECT_EQ(read.xml, kRequest);
    // DisplayText is read from MetaData and decoded as UTF-8.
    EXPECT_EQ(read.displayText, "Chuyển 10 €");
    EXPECT_EQ(read.hashAlgorithm, Value("SHA384"));
    // The request keeps the record's original Base64 value.
    EXPECT_EQ(read.request, Value(Base64::encode(kRequest)));
    EXPECT_TRUE(Approval::read(record(kRequest)).hashAlgorithm.isAbsent()) << "absent stays absent (SHA-256), unlike null";
}

// The SDK's sender without a network connection: nothing goes out, and the caller hears so on
// the main queue. The progress overlay is left to the caller (the screen, which knows whether a
// newer opening's overlay is up): the sender neither shows nor hides it.
TEST_F(ApprovalTest, TheSdksSenderWithoutAConnectionSendsNothing) {
    // The sender's connectivity check below reads this status on each send.
    platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
        platform::support::NetworkStatus::NotReachable);
    bool sending = false;
    // The first callable tells the sender whether there is a connection; the second is called when
    // a result goes out, so sending stays false while offline.
    SignedResultSender offline(
        [] {
            return platform::support::Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() !=
                   platform::support::NetworkStatus::NotReachable;
        },
        [&] { sending = true; });
    auto session = ZephalSDKSingleton::sharedInstance();
    // The overlay is up before sending so the test can tell whether the sender hides it.
    session->showProgressHud();
    env.drain();
    ASSERT_TRUE(session->progressHud()->isShown());
    std::vector<ApprovalOutcome> outcomes;
    bool onMain = false;
    Approval::send("42", Value{{"request", Value("AQID")}}, offline, [&](const ApprovalOutcome& outcome) {
        onMain = platform::foundation::isMainThread();
        outcomes.push_back(outcome);
    });
    ASSERT_TRUE(env.pump([&] { return !outcomes.empty(); }));
    // Background work and the main queue are drained after the outcome, so any late step that
    // might hide the overlay or call back again has run before the checks.
    platform::foundation::DispatchQueue::waitForBackgroundWork();
    env.drain();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::NotSent);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(sending);
    EXPECT_TRUE(session->progressHud()->isShown()) << "the sender hid the caller's overlay";
    // Hidden here so later tests start without an overlay.
    session->hideProgessHud();
    env.drain();
}

// With a connection, the caller hears that the result goes out on its own thread, before send()
// returns, where it shows its overlay by its own rules; only the call itself leaves the thread.
TEST_F(ApprovalTest, TheSdksSenderTellsItsCallerOnItsOwnThreadThatTheResultGoesOut) {
    std::vector<bool> sendingOnMain;
    // Always connected; each call of the second callable records whether it ran on the main
    // thread.
    SignedResultSender online([] { return true; }, [&] { sendingOnMain.push_back(platform::foundation::isMainThread()); });
    std::vector<ApprovalOutcome> outcomes;
    // No service listens on this address: the call fails, which is beside the point here.
    ZephalBaseViewController::saveDataToDefaults(Value("https://127.0.0.1:9/klnx"), "");
    Approval::send("42", Value{{"request", Value("AQID")}}, online, [&](const ApprovalOutcome& outcome) { outcomes.push_back(outcome); });
    // Checked right after send returns: the callback ran once, synchronously, on the test's main
    // thread.
    EXPECT_EQ(sendingOnMain, std::vector<bool>{true});
    ASSERT_TRUE(env.pump([&] { return !outcomes.empty(); }));
    // With the connectivity check passed, the failed call reaches the caller as Refused, not
    // NotSent.
    EXPECT_EQ(outcomes[0].kind, Kind::Refused);
}

}  // namespace
}  // namespace zephal::testing
