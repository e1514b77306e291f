#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace orvella {

// Reads the members of one JSON object strictly, the way the app's records decode:
// - a required member must be present and not null; an optional one may be missing or null
//   (it then reads as absent);
// - a text is a JSON string only, an integer a JSON number with a whole value that fits 64 bits
//   (5 and 5.0, not 5.5 or "5"), a boolean true or false only (not 0 or 1), a record an object.
// Any violation marks the whole object undecodable (ok() false). Keys not asked for are ignored.
class JSONRecordReader {
public:
    // The top-level JSON object of the bytes; absent when they are not JSON or not an object.
    static std::optional<platform::foundation::Value> object(const platform::foundation::Bytes& data);

    explicit JSONRecordReader(const platform::foundation::Value& object);

    std::optional<std::string> text(const std::string& key, bool required);
    std::optional<std::int64_t> integer(const std::string& key, bool required);
    std::optional<bool> boolean(const std::string& key, bool required);
    std::optional<platform::foundation::Value> record(const std::string& key, bool required);

    bool ok() const { return ok_; }

private:
    // The member when present and not null; marks a failure for a missing required member.
    const platform::foundation::Value* member(const std::string& key, bool required);
    platform::foundation::Value object_;
    bool ok_ = true;
};

}  // namespace orvella
