/*
 * Decodes and encodes the remote-authorisation error reply. Its JSON keys "error" and
 * "error_description" differ from the field names, and both directions map them the same way.
 */
#include "Orvella_IOS/Services/Network/NimbrelAPIResponse.h"

#include "Orvella_IOS/Services/Network/JSONRecordReader.h"

namespace orvella {

std::optional<NimbrelAPIResponse> NimbrelAPIResponse::decode(const platform::foundation::Bytes& data) {
    auto object = JSONRecordReader::object(data);
    if (!object) return std::nullopt;
    JSONRecordReader reader(*object);
    NimbrelAPIResponse r;
    // Each member is optional. A non-text value still fails the whole decode through the check
    // below.
    r.errorCode = reader.text("error", false);
    r.description = reader.text("error_description", false);
    // Absent on any type mismatch, so a partly read record is never returned.
    if (!reader.ok()) return std::nullopt;
    return r;
}

platform::foundation::Value NimbrelAPIResponse::encoded() const {
    platform::foundation::Value object{platform::foundation::Dictionary{}};
    // Only the present fields are written, so an empty record encodes to {}.
    if (errorCode) object.set("error", *errorCode);
    if (description) object.set("error_description", *description);
    return object;
}

}  // namespace orvella
