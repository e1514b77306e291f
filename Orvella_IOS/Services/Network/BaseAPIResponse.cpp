/*
 * Reads the shared error triple from a record reader and writes it back into a JSON object. On
 * writing, only the members that hold a value are set.
 */
#include "Orvella_IOS/Services/Network/BaseAPIResponse.h"

#include "Orvella_IOS/Services/Network/JSONRecordReader.h"

namespace orvella {

void BaseAPIResponse::readTriple(JSONRecordReader& reader) {
    // All three are optional, so a missing or null member leaves the field absent; a member of any
    // other type fails the reader.
    type = reader.text("type", false);
    errorCode = reader.text("errorCode", false);
    description = reader.text("description", false);
}

void BaseAPIResponse::writeTriple(platform::foundation::Value& object) const {
    if (type) object.set("type", *type);
    if (errorCode) object.set("errorCode", *errorCode);
    if (description) object.set("description", *description);
}

}  // namespace orvella
