#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace orvella {

// One cached parameter ("apParam" of the parameter-cache reply). Every field is optional;
// "paramValue" carries "<remote-authorisation server>;<client secret>;<client id>".
struct ParamCacheAPIResponse {
    std::optional<std::string> paramCode;
    std::optional<std::string> paramType;
    std::optional<std::int64_t> paramId;
    std::optional<std::string> paramName;
    std::optional<std::string> paramValue;
    std::optional<std::int64_t> status;

    // From a JSON object; absent when a member has the wrong kind.
    static std::optional<ParamCacheAPIResponse> fromObject(const platform::foundation::Value& object);
};

}  // namespace orvella
