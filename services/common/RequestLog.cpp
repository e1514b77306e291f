/*
 * Packs a recorded call into one flat text and reads it back, and looks up a header of a recorded
 * call by name. pack writes the method, the target, the field count, each name and value, the body
 * and the client's port. unpack reads the same items in the same order through Reader, so the two
 * orders must change together.
 */
#include "services/common/RequestLog.h"

#include <cstdint>
#include <cstring>

#include <strings.h>

namespace services::common {

// The first field whose name matches, ignoring case, is returned; a later field with the same name
// is never reached.
std::optional<std::string> RecordedCall::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
}

namespace {

// Each text as its length (four bytes, as the machine writes them: the record never leaves the
// process) and its bytes; a count, or the port, as four bytes alone.
void put(std::string& into, std::uint32_t n) { into.append(reinterpret_cast<const char*>(&n), sizeof n); }
void put(std::string& into, std::string_view text) {
    put(into, static_cast<std::uint32_t>(text.size()));
    into.append(text);
}

struct Reader {
    std::string_view rest;
    std::uint32_t number() {
        std::uint32_t n = 0;
        std::memcpy(&n, rest.data(), sizeof n);
        rest.remove_prefix(sizeof n);
        return n;
    }
    // A text is its four-byte length followed by that many bytes, the reverse of put.
    std::string text() {
        const std::uint32_t size = number();
        std::string t(rest.substr(0, size));
        rest.remove_prefix(size);
        return t;
    }
};

}  // namespace

void RecordedCall::pack(const HttpCall& call, bool withBody, std::string& into) {
    into.clear();
    put(into, call.method);
    put(into, call.target);
    put(into, static_cast<std::uint32_t>(call.headers.size()));
    for (const auto& [name, value] : call.headers) {
        put(into, name);
        put(into, value);
    }
    // A call packed without its body still writes a zero length, so unpack finds an empty body at
    // the same place.
    put(into, withBody ? std::string_view(call.body) : std::string_view());
    put(into, static_cast<std::uint32_t>(call.remotePort));
}

RecordedCall RecordedCall::unpack(std::string_view packed) {
    Reader in{packed};
    RecordedCall r;
    r.method = in.text();
    r.path = in.text();
    // The field count sizes the vector first, and each pair is then filled in place in packed
    // order.
    r.headers.resize(in.number());
    for (auto& [name, value] : r.headers) {
        name = in.text();
        value = in.text();
    }
    r.body = in.text();
    r.remotePort = static_cast<int>(in.number());
    return r;
}

}  // namespace services::common
