#pragma once

#include "platform/foundation/Value.h"

namespace orvella {

// A record the app sends: it encodes to a JSON object (a dictionary value whose members JSON can
// carry). Encoding to text can still fail, for example on text that is not UTF-8.
class Encodable {
public:
    virtual ~Encodable() = default;
    virtual platform::foundation::Value encoded() const = 0;
};

}  // namespace orvella
