#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace orvella {

class JSONRecordReader;

// The account service's error triple that every one of its reply records begins with: three
// readable and writable optional texts.
struct BaseAPIResponse {
    std::optional<std::string> type;
    std::optional<std::string> errorCode;
    std::optional<std::string> description;

    // Reads "type", "errorCode" and "description" (optional texts) into this record.
    void readTriple(JSONRecordReader& reader);
    // Writes the members that are present.
    void writeTriple(platform::foundation::Value& object) const;
};

}  // namespace orvella
