/*
 * Decodes and encodes the bare error triple, delegating the three members to the shared read and
 * write helpers.
 */
#include "Orvella_IOS/Services/Network/OrvellaAPIResponse.h"

#include "Orvella_IOS/Services/Network/JSONRecordReader.h"

namespace orvella {

std::optional<OrvellaAPIResponse> OrvellaAPIResponse::decode(const platform::foundation::Bytes& data) {
    auto object = JSONRecordReader::object(data);
    if (!object) return std::nullopt;
    JSONRecordReader reader(*object);
    OrvellaAPIResponse r;
    r.readTriple(reader);
    // A member of the wrong type makes the whole reply undecodable rather than leaving only that
    // field absent.
    if (!reader.ok()) return std::nullopt;
    return r;
}

platform::foundation::Value OrvellaAPIResponse::encoded() const {
    platform::foundation::Value object{platform::foundation::Dictionary{}};
    writeTriple(object);
    return object;
}

}  // namespace orvella
