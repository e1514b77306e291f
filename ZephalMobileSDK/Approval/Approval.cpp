/*
 * Turns a pending request record into a signed approval and sends it. read decodes the request and
 * extracts its display text. approve checks that the request can be signed, fetches the key
 * through the signer and maps its status. It then inserts the device id, digests and signs the
 * text, embeds the signature in the XML, and hands the encoded result to the sender. outcomeOf
 * turns the sender's reply into the final outcome. Each path in approve either calls done with the
 * step where it stopped or passes done on to the sender.
 */
#include "ZephalMobileSDK/Approval/Approval.h"

#include <cstdint>
#include <utility>

#include "platform/support/SystemLog.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/SignedXML/RequestXMLReader.h"
#include "ZephalMobileSDK/SignedXML/SignedXMLEditor.h"

namespace zephal {

using platform::foundation::Value;
using Kind = ApprovalOutcome::Kind;
using Step = ApprovalOutcome::Step;

namespace {

// What a status of the key library (the key lookup or the signature) ends the approval in;
// none for success.
std::optional<Kind> keyOutcome(std::int32_t status) {
    // Zero is the only success; every status not listed here ends as KeyFailed.
    switch (status) {
        case 0: return std::nullopt;
        case -25300:  // item not found
        case -26275:  // decode error
        case -50:     // bad parameter
            return Kind::SecurityChanged;
        case -128: return Kind::Cancelled;
        case -25293: return Kind::WrongAttempt;
        case -25291: return Kind::NoKeychain;
        default: return Kind::KeyFailed;
    }
}

// keyStatus defaults to 0 for outcomes that did not come from the key library.
ApprovalOutcome ended(Kind kind, Step step, std::int32_t keyStatus = 0) {
    ApprovalOutcome outcome;
    outcome.kind = kind;
    outcome.step = step;
    outcome.keyStatus = keyStatus;
    return outcome;
}

}  // namespace

// ---- Reading the record -------------------------------------------------------------------------

std::string Approval::requestId(const Value& record) {
    // transaction_id may arrive as a string or a number. For example, 42 gives "42", and anything
    // else gives an empty id.
    const Value& id = record.get("transaction_id");
    if (id.isString()) return id.string();
    if (id.isInt() || id.isDouble()) return std::to_string(id.integerValue());
    return "";
}

// The record-level read pulls the request, id and hash algorithm out and defers to the
// three-argument overload.
Approval::Request Approval::read(const Value& record) {
    return read(record.get("request"), requestId(record), record.get("hash_algorithm"));
}

Approval::Request Approval::read(const Value& request, std::string requestId, Value hashAlgorithm) {
    Request read;
    read.requestId = std::move(requestId);
    read.request = request;
    read.hashAlgorithm = std::move(hashAlgorithm);
    // The device's reading of a request (the stand-in service reads it by the same code).
    std::optional<std::string> decoded = ZephalSDKSingleton::decodeString(request.stringValue());
    // The XML and display text are set together, and only when both decoding and reading succeed.
    // A request that fails either step keeps no xml and later ends as NotSignable.
    std::optional<std::string> text = decoded ? RequestXMLReader::displayText(*decoded) : std::nullopt;
    if (text) {
        read.displayText = std::move(*text);
        read.xml = std::move(decoded);
    }
    return read;
}

// ---- The signed XML -----------------------------------------------------------------------------

std::optional<std::string> Approval::signingAlgorithm(const Value& hashAlgorithm) {
    // An absent algorithm defaults to "SHA256". A present but non-string or unrecognised name
    // gives nullopt, which approve treats as not signable.
    if (hashAlgorithm.isAbsent()) return std::string("SHA256");
    if (!hashAlgorithm.isString()) return std::nullopt;
    const std::string& name = hashAlgorithm.string();
    if (RequestXMLReader::isSigningAlgorithm(name)) return name;
    return std::nullopt;
}

std::string Approval::fillDeviceID(const std::string& xml, const std::string& deviceId) {
    return SignedXMLEditor::fillDeviceID(xml, deviceId);
}

// ---- The approval -------------------------------------------------------------------------------

void Approval::approve(const Request& request, const std::string& deviceId, ApprovalSigner& signer,
                       ApprovalSender& sender, Done done) {
    const std::optional<std::string> algorithm = signingAlgorithm(request.hashAlgorithm);
    // This is checked before the key is fetched, so an unsignable request never triggers the key's
    // prompt.
    if (!request.xml || !algorithm) {
        done(ended(Kind::NotSignable, Step::Reading));
        return;
    }

    // The key, behind the prompt its protection asks for.
    const std::optional<std::int32_t> lookup = signer.fetchKey();
    // nullopt from fetchKey means no key attributes were found, which is distinct from a failing
    // status.
    if (!lookup) {
        done(ended(Kind::NoKeyAttributes, Step::KeyLookup));
        return;
    }
    if (auto failed = keyOutcome(*lookup)) {
        // Only the unmapped statuses are logged; the mapped ones are carried in the outcome's
        // keyStatus instead.
        if (*failed == Kind::KeyFailed)
            platform::support::SystemLog::shared().write("Status of Resposne : " + std::to_string(*lookup));
        done(ended(*failed, Step::KeyLookup, *lookup));
        return;
    }

    // The text that is signed: the request with the device id, all of its UTF-8 bytes.
    const std::string xml = fillDeviceID(*request.xml, deviceId);
    // The device id is filled in first, so the bytes that are digested and signed are those of the
    // XML that is sent.
    const platform::foundation::Bytes text(xml.begin(), xml.end());
    // When the record had no hash_algorithm, the digest is asked for with no algorithm, although
    // signing still uses the defaulted "SHA256".
    const auto digest = signer.digest(request.hashAlgorithm.isAbsent() ? std::nullopt : algorithm, text);
    // The signature's status goes through the same mapping as the lookup, but is reported at the
    // Signature step.
    const ApprovalSigner::Signature signature = signer.sign(digest, *algorithm);
    if (auto failed = keyOutcome(signature.status)) {
        done(ended(*failed, Step::Signature, signature.status));
        return;
    }

    // The signature is embedded in the same device-id-filled XML that was signed.
    const std::string signedXml = SignedXMLEditor::insertSignatureElement(xml, *algorithm, signature.bytes);
    // The body's only field is "request", holding the encoded signed XML; done moves on to the
    // sender's callback.
    send(request.requestId, Value{{"request", Value(ZephalSDKSingleton::encodeString(signedXml))}}, sender, std::move(done));
}

void Approval::send(const std::string& requestId, const Value& body, ApprovalSender& sender, Done done) {
    // done is moved into the reply callback, so the outcome is reported whenever the sender
    // answers.
    sender.send(requestId, body, [done = std::move(done)](const ApprovalSender::Reply& reply) { done(outcomeOf(reply)); });
}

ApprovalOutcome Approval::outcomeOf(const ApprovalSender::Reply& reply) {
    // A reply that was never sent stops at Sending with no status or reply attached.
    if (!reply.sent) return ended(Kind::NotSent, Step::Sending);
    const std::int64_t status = reply.status.integerValue();
    // Only 200 and 201 count as accepted; any other status is Refused. The raw reply and status
    // are kept for the caller either way.
    ApprovalOutcome outcome = ended(status == 200 || status == 201 ? Kind::Accepted : Kind::Refused, Step::Sending);
    outcome.reply = reply.reply;
    outcome.status = reply.status;
    return outcome;
}

}  // namespace zephal
