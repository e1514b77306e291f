/*
 * Decodes the account-profile reply.
 */
#include "Orvella_IOS/Services/API/UserInfoAPIResponse.h"

#include "Orvella_IOS/Services/Network/JSONRecordReader.h"

namespace orvella {

std::optional<UserInfoAPIResponse> UserInfoAPIResponse::decode(const platform::foundation::Bytes& data) {
    auto object = JSONRecordReader::object(data);
    if (!object) return std::nullopt;
    JSONRecordReader reader(*object);
    UserInfoAPIResponse r;
    r.readTriple(reader);
    // These fill the AccountProfile part; each is optional, so a reply that carries only the
    // triple still decodes.
    r.userId = reader.text("userId", false);
    r.phone = reader.text("phone", false);
    r.email = reader.text("email", false);
    if (!reader.ok()) return std::nullopt;
    return r;
}

}  // namespace orvella
