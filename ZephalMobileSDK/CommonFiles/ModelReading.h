#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "ZephalMobileSDK/CommonFiles/KeyValuePairExistance.h"

// Readings shared by the response models: a member counts only when isKeyValuePairExist says
// so (an absent key and a JSON null are alike).
namespace zephal::model_reading {

// A text member: texts as they are, numbers in their decimal text; other kinds give nothing.
inline std::optional<std::string> text(const platform::foundation::Value& dictionary, const std::string& key) {
    if (!isKeyValuePairExist(dictionary, key)) return std::nullopt;
    const auto& v = dictionary.get(key);
    if (v.isString()) return v.string();
    if (v.isNumber()) return v.description();
    return std::nullopt;
}

// An integer member: the value's integer reading; 0 when not given.
inline std::int64_t integer(const platform::foundation::Value& dictionary, const std::string& key, std::int64_t fallback) {
    if (!isKeyValuePairExist(dictionary, key)) return fallback;
    return dictionary.get(key).integerValue();
}

// A boolean member: the value's boolean reading; the fallback when not given.
inline bool boolean(const platform::foundation::Value& dictionary, const std::string& key, bool fallback) {
    if (!isKeyValuePairExist(dictionary, key)) return fallback;
    return dictionary.get(key).boolValue();
}

// A member kept exactly as decoded; absent when not given.
inline platform::foundation::Value raw(const platform::foundation::Value& dictionary, const std::string& key) {
    if (!isKeyValuePairExist(dictionary, key)) return {};
    return dictionary.get(key);
}

}  // namespace zephal::model_reading
