/*
 * Reads and writes the remote-authorisation profile record, using the same six snake-case keys in
 * both directions.
 */
#include "Orvella_IOS/Services/API/UserProfileAPIResponse.h"

#include "Orvella_IOS/Services/Network/JSONRecordReader.h"

namespace orvella {

// Unlike the account replies, this reads no error triple.
std::optional<UserProfileAPIResponse> UserProfileAPIResponse::decode(const platform::foundation::Bytes& data) {
    auto object = JSONRecordReader::object(data);
    if (!object) return std::nullopt;
    JSONRecordReader reader(*object);
    UserProfileAPIResponse r;
    // All six are read before ok() is checked, and each is required: a single absent key, for
    // example "last_updated_at", drops the whole record.
    auto id = reader.text("user_id", true), name = reader.text("user_name", true), app = reader.text("app_name", true),
         email = reader.text("user_email", true), mobile = reader.text("user_mobile", true),
         updated = reader.text("last_updated_at", true);
    if (!reader.ok()) return std::nullopt;
    // ok() has passed, so every optional here holds a text.
    r.id = *id;
    r.name = *name;
    r.app = *app;
    r.email = *email;
    r.mobile = *mobile;
    r.lastUpdatedAt = *updated;
    return r;
}

// Writes exactly the keys that decode requires, so this output, read back, decodes again.
platform::foundation::Value UserProfileAPIResponse::encoded() const {
    return platform::foundation::Value{{"user_id", id},  {"user_name", name},     {"app_name", app},
                                       {"user_email", email}, {"user_mobile", mobile}, {"last_updated_at", lastUpdatedAt}};
}

}  // namespace orvella
