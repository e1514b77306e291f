/*
 * Decodes the parameter-cache reply from raw bytes into a record.
 */
#include "Orvella_IOS/Services/API/CacheAPIResponse.h"

#include "Orvella_IOS/Services/Network/JSONRecordReader.h"

namespace orvella {

std::optional<CacheAPIResponse> CacheAPIResponse::decode(const platform::foundation::Bytes& data) {
    auto object = JSONRecordReader::object(data);
    if (!object) return std::nullopt;
    JSONRecordReader reader(*object);
    CacheAPIResponse r;
    r.readTriple(reader);
    // The true flags make these four members required, so one that is missing or of the wrong kind
    // makes ok() below false and the whole reply is dropped.
    auto apParam = reader.record("apParam", true);
    auto month = reader.integer("avaiablleMonth", true);
    auto checkSendOtp = reader.boolean("checkSendOtp", true);
    auto haveRequestNotClose = reader.boolean("haveRequestNotClose", true);
    if (!reader.ok()) return std::nullopt;
    // apParam passed ok(), but a field of the wrong kind inside it still rejects the reply here.
    auto param = ParamCacheAPIResponse::fromObject(*apParam);
    if (!param) return std::nullopt;
    r.apParam = *param;
    r.avaiablleMonth = *month;
    r.checkSendOtp = *checkSendOtp;
    r.haveRequestNotClose = *haveRequestNotClose;
    return r;
}

}  // namespace orvella
