#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::net {

// The body of "application/x-www-form-urlencoded" requests, written the way the platform's HTTP
// component writes it:
// - one pair "key=value" per entry, in ascending byte order of the keys, joined by "&";
// - keys and values percent-encoded as UTF-8 with upper-case hex digits; only letters, digits
//   and "-", "_", ".", "~" stay as they are (so ":/?&=;+!@#$()',*", "%", blanks and every
//   character that a URL never allows are encoded), and in keys also "[" and "]";
// - a text value goes as it is, numbers and booleans as their "%@" text ("1"/"0" for booleans),
//   a JSON null as the bare key, a list as one "key[]=element" pair per element, a dictionary as
//   "key[member]=value" pairs in member order.
class FormEncoder {
public:
    static std::string encode(const foundation::Dictionary& parameters);
    static std::string percentEncodeValue(std::string_view text);
    static std::string percentEncodeKey(std::string_view text);
};

}  // namespace platform::net
