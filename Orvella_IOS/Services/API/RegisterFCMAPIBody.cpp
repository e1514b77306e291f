/*
 * Decodes a push-token registration body from bytes.
 */
#include "Orvella_IOS/Services/API/RegisterFCMAPIBody.h"

#include "Orvella_IOS/Services/Network/JSONRecordReader.h"

namespace orvella {

std::optional<RegisterFCMAPIBody> RegisterFCMAPIBody::decode(const platform::foundation::Bytes& data) {
    auto object = JSONRecordReader::object(data);
    if (!object) return std::nullopt;
    JSONRecordReader reader(*object);
    auto device = reader.text("device_token", true);
    auto os = reader.text("os_type", true);
    // Either key missing, or either one not a text, fails here.
    if (!reader.ok()) return std::nullopt;
    // The os text is kept as read; nothing checks that it is "IOS".
    return RegisterFCMAPIBody(*device, *os);
}

}  // namespace orvella
