#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// JSON text to values and back. Data, dates, objects and absent values have no JSON form.
class JSONSerialization {
public:
    // The deepest nesting of arrays and objects that reading accepts; deeper text is refused as
    // not in the correct format (reading and the values it makes recurse once per level).
    static constexpr std::size_t kMaxDepth = 256;

    // Compact text (no whitespace) or the indented form; absent when the value holds something
    // that JSON cannot carry (data, date, object, absent member, non-finite number).
    static std::optional<std::string> stringWithJSONObject(const Value& value, bool prettyPrinted = false);
    // Parses UTF-8 JSON text. Without allowFragments the top level must be an object or an array.
    // Absent for text that is not JSON or nests deeper than kMaxDepth.
    static std::optional<Value> JSONObjectWithData(std::string_view text, bool allowFragments = false);

    static std::optional<nlohmann::json> toJson(const Value& value);
    static Value fromJson(const nlohmann::json& json);
};

}  // namespace platform::foundation
