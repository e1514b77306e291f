/*
 * Flattens a parameter dictionary into form-encoded pairs: collect walks each value recursively,
 * building bracketed key paths, and each key and value is percent-encoded once its pair is
 * complete.
 */
#include "platform/net/FormEncoder.h"

#include <vector>

namespace platform::net {

using foundation::Value;

namespace {

std::string percentEncode(std::string_view text, bool key) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // Brackets stay literal only in keys, so the "a[b][]" paths that collect builds survive
        // encoding.
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == '~' || (key && (c == '[' || c == ']'));
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // Every other byte becomes "%" and two upper-case hex digits, high nibble first: a
            // blank gives "%20", and byte 0xC3 gives "%C3".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

void collect(const std::string& key, const Value& value, std::vector<std::string>& pairs) {
    switch (value.kind()) {
        // An absent value adds no pair, while a null value adds its key alone, with no "=".
        case Value::Kind::Absent: return;
        case Value::Kind::Null: pairs.push_back(percentEncode(key, true)); return;
        case Value::Kind::Dictionary:
            // Member names join the key unencoded, and the whole path is encoded once at the leaf,
            // so {"a": {"b": [1, 2]}} gives "a[b][]=1&a[b][]=2".
            for (const auto& [member, v] : value.dictionary()) collect(key + "[" + member + "]", v, pairs);
            return;
        case Value::Kind::Array:
            for (const auto& v : value.array()) collect(key + "[]", v, pairs);
            return;
        default:
            pairs.push_back(percentEncode(key, true) + "=" + percentEncode(value.description(), false));
    }
}

}  // namespace

std::string FormEncoder::percentEncodeValue(std::string_view text) { return percentEncode(text, false); }
std::string FormEncoder::percentEncodeKey(std::string_view text) { return percentEncode(text, true); }

std::string FormEncoder::encode(const foundation::Dictionary& parameters) {
    std::vector<std::string> pairs;
    for (const auto& [key, value] : parameters) collect(key, value, pairs);  // std::map: ascending keys
    std::string out;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) out.push_back('&');
        out += pairs[i];
    }
    return out;
}

}  // namespace platform::net
