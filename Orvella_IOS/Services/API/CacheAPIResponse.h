#pragma once

#include <cstdint>
#include <optional>

#include "Orvella_IOS/Services/API/ParamCacheAPIResponse.h"
#include "Orvella_IOS/Services/Network/BaseAPIResponse.h"

namespace orvella {

// The parameter-cache reply: the triple, then four required members ("avaiablleMonth" spelled so).
struct CacheAPIResponse : BaseAPIResponse {
    ParamCacheAPIResponse apParam;
    std::int64_t avaiablleMonth = 0;
    bool checkSendOtp = false;
    bool haveRequestNotClose = false;

    static std::optional<CacheAPIResponse> decode(const platform::foundation::Bytes& data);
};

}  // namespace orvella
