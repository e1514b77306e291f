/*
 * Decodes the field-less reply: any bytes that parse to a JSON object succeed, whatever members it
 * holds.
 */
#include "Orvella_IOS/Services/Network/EmptyAPI.h"

#include "Orvella_IOS/Services/Network/JSONRecordReader.h"

namespace orvella {

std::optional<EmptyAPI> EmptyAPI::decode(const platform::foundation::Bytes& data) {
    if (!JSONRecordReader::object(data)) return std::nullopt;
    return EmptyAPI{};
}

}  // namespace orvella
