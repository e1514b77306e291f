/*
 * Decodes the log-in reply.
 */
#include "Orvella_IOS/Services/API/LoginAPIResponse.h"

#include "Orvella_IOS/Services/Network/JSONRecordReader.h"

namespace orvella {

std::optional<LoginAPIResponse> LoginAPIResponse::decode(const platform::foundation::Bytes& data) {
    auto object = JSONRecordReader::object(data);
    if (!object) return std::nullopt;
    JSONRecordReader reader(*object);
    LoginAPIResponse r;
    r.readTriple(reader);
    // Both members are optional: an absent one stays empty, while one of the wrong kind makes ok()
    // false and the reply undecodable.
    r.authChanged = reader.integer("authChanged", false);
    r.tokenId = reader.text("tokenId", false);
    if (!reader.ok()) return std::nullopt;
    return r;
}

}  // namespace orvella
