/*
 * Decodes the password-change reply.
 */
#include "Orvella_IOS/Services/API/ChangePasswordAPIResponse.h"

#include "Orvella_IOS/Services/Network/JSONRecordReader.h"

namespace orvella {

std::optional<ChangePasswordAPIResponse> ChangePasswordAPIResponse::decode(const platform::foundation::Bytes& data) {
    auto object = JSONRecordReader::object(data);
    if (!object) return std::nullopt;
    JSONRecordReader reader(*object);
    ChangePasswordAPIResponse r;
    r.readTriple(reader);
    // The token is optional: a reply without tokenId still decodes with it absent, and only a
    // tokenId of the wrong kind makes ok() false.
    r.tokenId = reader.text("tokenId", false);
    if (!reader.ok()) return std::nullopt;
    return r;
}

}  // namespace orvella
