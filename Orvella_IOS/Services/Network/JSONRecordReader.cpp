/*
 * Parses reply bytes into a top-level JSON object, then reads typed members from it one key at a
 * time. Each read either yields a value or leaves it absent; a missing required member or a
 * present member of the wrong type clears ok_, which stays cleared. Callers therefore make all
 * their reads and check ok() once at the end, as the decode functions do.
 */
#include "Orvella_IOS/Services/Network/JSONRecordReader.h"

#include <cmath>
#include <string_view>

#include "platform/foundation/JSONSerialization.h"

namespace orvella {

using platform::foundation::Value;

std::optional<Value> JSONRecordReader::object(const platform::foundation::Bytes& data) {
    auto parsed = platform::foundation::JSONSerialization::JSONObjectWithData(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // A top-level array, scalar or unparsable text is refused here, before any reader is made.
    if (!parsed || !parsed->isDictionary()) return std::nullopt;
    return parsed;
}

// A reader over anything but a dictionary starts out failed, so its ok() is false whatever is
// read.
JSONRecordReader::JSONRecordReader(const Value& object) : object_(object), ok_(object.isDictionary()) {}

const Value* JSONRecordReader::member(const std::string& key, bool required) {
    const Value& v = object_.get(key);
    // Null and missing are treated alike: both read as absent, and fail only when the member is
    // required.
    if (v.isNil()) {
        if (required) ok_ = false;
        return nullptr;
    }
    return &v;
}

std::optional<std::string> JSONRecordReader::text(const std::string& key, bool required) {
    const Value* v = member(key, required);
    if (!v) return std::nullopt;
    // A present member of the wrong type fails even when it is optional.
    if (!v->isString()) {
        ok_ = false;
        return std::nullopt;
    }
    return v->string();
}

std::optional<std::int64_t> JSONRecordReader::integer(const std::string& key, bool required) {
    const Value* v = member(key, required);
    if (!v) return std::nullopt;
    if (v->isInt()) return v->integerValue();
    // A double is accepted only when it is whole and within range: 5.0 gives 5, while 5.5, 1e19
    // and infinity fail.
    if (v->isDouble()) {
        double d = v->doubleValue();
        // 2^63 is the first double beyond the 64-bit range.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    ok_ = false;
    return std::nullopt;
}

std::optional<bool> JSONRecordReader::boolean(const std::string& key, bool required) {
    const Value* v = member(key, required);
    if (!v) return std::nullopt;
    if (!v->isBool()) {
        ok_ = false;
        return std::nullopt;
    }
    return v->boolValue();
}

std::optional<Value> JSONRecordReader::record(const std::string& key, bool required) {
    const Value* v = member(key, required);
    if (!v) return std::nullopt;
    if (!v->isDictionary()) {
        ok_ = false;
        return std::nullopt;
    }
    // The nested object is returned whole, for the caller to read with a reader of its own.
    return *v;
}

}  // namespace orvella
