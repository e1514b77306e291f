#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// JSON text to values and back. Data, dates, objects and absent values have no JSON form.
class JSONSerialization {
public:
    // Compact text (no whitespace) or the indented form; absent when the value holds something
    // that JSON cannot carry (data, date, object, absent member, non-finite number).
    static std::optional<std::string> stringWithJSONObject(const Value& value, bool prettyPrinted = false);
    // Parses UTF-8 JSON text. Without allowFragments the top level must be an object or an array.
    static std::optional<Value> JSONObjectWithData(std::string_view text, bool allowFragments = false);

    static std::optional<nlohmann::json> toJson(const Value& value);
    static Value fromJson(const nlohmann::json& json);
};

}  // namespace platform::foundation
