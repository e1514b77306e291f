/*
 * Keeps header fields in a vector in insertion order; every lookup is a linear scan with
 * namesEqual, set keeps one field per name, and add allows repeats.
 */
#include "platform/net/HTTPHeaders.h"

#include <algorithm>

namespace platform::net {

HTTPHeaders::HTTPHeaders(std::initializer_list<Field> fields) {
    // Because this goes through set, a name repeated in the list ends as one field that holds the
    // last value.
    for (const auto& f : fields) set(f.first, f.second);
}

bool HTTPHeaders::namesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only ASCII A-Z are folded and other bytes compare exactly; names of different lengths
        // are never equal.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

void HTTPHeaders::set(const std::string& name, const std::string& value) {
    auto first = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); });
    if (first == fields_.end()) {
        fields_.emplace_back(name, value);
        return;
    }
    // The existing field takes the new spelling and value in its place, and later duplicates are
    // then erased: [("Accept","a"),("X","x"),("accept","b")] with set("ACCEPT","c") becomes
    // [("ACCEPT","c"),("X","x")].
    first->first = name;
    first->second = value;
    auto next = std::next(first);
    fields_.erase(std::remove_if(next, fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); }),
                  fields_.end());
}

void HTTPHeaders::add(const std::string& name, const std::string& value) { fields_.emplace_back(name, value); }

void HTTPHeaders::remove(const std::string& name) {
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); }),
                  fields_.end());
}

std::optional<std::string> HTTPHeaders::get(std::string_view name) const {
    for (const auto& f : fields_)
        if (namesEqual(f.first, name)) return f.second;
    return std::nullopt;
}

bool HTTPHeaders::contains(std::string_view name) const { return get(name).has_value(); }

}  // namespace platform::net
