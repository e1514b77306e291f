/*
 * Reads one cached parameter from an already parsed JSON object.
 */
#include "Orvella_IOS/Services/API/ParamCacheAPIResponse.h"

#include "Orvella_IOS/Services/Network/JSONRecordReader.h"

namespace orvella {

// Takes a parsed object rather than bytes and reads no error triple; CacheAPIResponse passes in
// its "apParam" member.
std::optional<ParamCacheAPIResponse> ParamCacheAPIResponse::fromObject(const platform::foundation::Value& object) {
    JSONRecordReader reader(object);
    ParamCacheAPIResponse r;
    r.paramCode = reader.text("paramCode", false);
    r.paramType = reader.text("paramType", false);
    r.paramId = reader.integer("paramId", false);
    r.paramName = reader.text("paramName", false);
    r.paramValue = reader.text("paramValue", false);
    r.status = reader.integer("status", false);
    // Every member is optional, so an empty object yields a record with all fields absent.
    if (!reader.ok()) return std::nullopt;
    return r;
}

}  // namespace orvella
