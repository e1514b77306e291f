/*
 * Plain accessors over three optional fields of a signing or lookup outcome; the plain setters can
 * clear a field by passing an absent value, while the With-suffixed setters always store one.
 */
#include "Keystead/SignedResponse.h"

namespace keystead {

std::optional<SignedResponse::Data> SignedResponse::signedData() const { return signedData_; }
void SignedResponse::setSignedData(std::optional<Data> data) { signedData_ = std::move(data); }
std::optional<std::int32_t> SignedResponse::status() const { return status_; }
void SignedResponse::setStatus(std::optional<std::int32_t> status) { status_ = status; }
platform::security::SecKeyRef SignedResponse::secKeyReference() const { return secKeyReference_; }
void SignedResponse::setSecKeyReference(platform::security::SecKeyRef key) { secKeyReference_ = std::move(key); }
SignedResponse::Data SignedResponse::getSigendData() const { return signedData_.value_or(Data{}); }
// An unset status falls back to errSecParam, so a response that no step filled in can never be
// taken for a success.
std::int32_t SignedResponse::getStatus() const { return status_.value_or(platform::security::errSecParam); }
platform::security::SecKeyRef SignedResponse::getSecKeyReference() const { return secKeyReference_; }
void SignedResponse::setSignedDataWithSData(Data data) { signedData_ = std::move(data); }
void SignedResponse::setStatusWithS(std::int32_t status) { status_ = status; }
void SignedResponse::setSecKeyReferenceWithSec(platform::security::SecKeyRef key) { secKeyReference_ = std::move(key); }

}  // namespace keystead
