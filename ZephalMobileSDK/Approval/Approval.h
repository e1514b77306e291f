#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "ZephalMobileSDK/Approval/ApprovalOutcome.h"
#include "ZephalMobileSDK/Approval/ApprovalSender.h"
#include "ZephalMobileSDK/Approval/ApprovalSigner.h"

namespace zephal {

// The approval of a pending authorisation request, in one place and without a screen: the
// fetched record is read, the device id goes into the request XML, the text is digested and
// signed by the signer it is given, the Signature element goes in, and the signed result goes
// to the service through the sender it is given. It ends in one ApprovalOutcome.
//
// The steps, in order (approve):
//   1. the record's digest name: SHA1, SHA256, SHA384 or SHA512, none meaning SHA256; any other,
//      or a record without request XML, signs nothing (NotSignable), before any key is asked;
//   2. the key, behind the prompt its protection asks for (ApprovalSigner::fetchKey); a status
//      other than 0 ends the approval (a status the outcomes do not name is also written to the
//      system log as "Status of Resposne : <status>");
//   3. the device id into the root's DeviceID element (SignedXMLEditor::fillDeviceID);
//   4. the digest of all UTF-8 bytes of that text, by the record's algorithm;
//   5. the signature of the digest; a status other than 0 ends the approval;
//   6. the Signature element in front of the closing tag of the first AuthorisationData
//      (SignedXMLEditor::insertSignatureElement), the text in Base64 as {"request": ...}, sent
//      with the record's request id; the reply is the outcome (Accepted for 200 and 201,
//      Refused for any other status, NotSent without a connection).
//
// Threads: steps 1 to 5 run on the caller's thread (the main queue, which the key prompt holds
// until the person answers) and the sending starts from there; where the sender runs its call
// is its own (the SDK's sends it from the high-priority global queue, SignedResultSender).
// `done` runs exactly once: at once on the caller's thread when the approval ends before the
// sending, else on the main queue with the sender's reply.
//
// Nothing of the request, the signed XML or the key goes to a log.
namespace Approval {

using Value = platform::foundation::Value;
using Done = std::function<void(const ApprovalOutcome&)>;

// A fetched record as the approval reads it.
struct Request {
    // "transaction_id": a text as it is, a number in decimal, anything else "".
    std::string requestId;
    // "request": the Base64 of the request XML, as it came.
    Value request;
    // "hash_algorithm", as it came (absent when the record has none).
    Value hashAlgorithm;
    // The decoded request XML, when it reads as XML whose root has one MetaData with one
    // DisplayText holding text only; a request without that cannot be signed.
    std::optional<std::string> xml;
    // That DisplayText as it stands (it may itself be Base64; the screen decides how to show
    // it); "" when there is none.
    std::string displayText;
};

// Reads a fetched record ("transaction_id", "request", "hash_algorithm").
Request read(const Value& record);
// Reads the three values of a record.
Request read(const Value& request, std::string requestId, Value hashAlgorithm);
// The record's "transaction_id" as text.
std::string requestId(const Value& record);

// The digest name signed with: "SHA1", "SHA256", "SHA384" or "SHA512"; absent means
// "SHA256"; anything else (another name, a JSON null, a number): none.
std::optional<std::string> signingAlgorithm(const Value& hashAlgorithm);
// The XML with `deviceId` in the root's DeviceID element (SignedXMLEditor::fillDeviceID).
std::string fillDeviceID(const std::string& xml, const std::string& deviceId);

// Approves the request with the device id `deviceId`: the steps above.
void approve(const Request& request, const std::string& deviceId, ApprovalSigner& signer, ApprovalSender& sender,
             Done done);
// Step 6's sending alone: `body` as the signed result of `requestId`, its reply as the outcome.
void send(const std::string& requestId, const Value& body, ApprovalSender& sender, Done done);
// The outcome of a sender's reply.
ApprovalOutcome outcomeOf(const ApprovalSender::Reply& reply);

}  // namespace Approval

}  // namespace zephal
