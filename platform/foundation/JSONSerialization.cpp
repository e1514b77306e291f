/*
 * Converts between JSON text and Value. Reading first bounds the nesting with a bracket scan. It
 * then feeds nlohmann's SAX parser into ValueBuilder, which builds the Value without an
 * intermediate json document. Writing goes through toJson() and nlohmann's dump(). Integers above
 * INT64_MAX become doubles on both reading paths, and any value JSON cannot hold makes the whole
 * write fail.
 */
#include "platform/foundation/JSONSerialization.h"

#include <cmath>
#include <cstdint>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::foundation {

namespace {

// Whether the arrays and objects of the text nest no deeper than the limit. Brackets inside
// strings do not count; the text need not be valid JSON (the parser decides that).
bool nestsWithin(std::string_view text, std::size_t limit) {
    // For example, "[{\"a\":\"[[\"}]" reaches depth 2, because the brackets inside the string are
    // skipped.
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// Builds the value straight from the parser's events, as fromJson() would from the parsed
// document, without making that document first.
class ValueBuilder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return add(Value::null()); }
    bool boolean(bool b) { return add(Value(b)); }
    bool number_integer(number_integer_t n) { return add(Value(static_cast<std::int64_t>(n))); }
    bool number_unsigned(number_unsigned_t u) {
        // For example, 18446744073709551615 becomes a double and loses precision, while
        // 9223372036854775807 stays an integer.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return add(Value(static_cast<double>(u)));
        return add(Value(static_cast<std::int64_t>(u)));
    }
    bool number_float(number_float_t d, const string_t&) { return add(Value(d)); }
    bool string(string_t& s) { return add(Value(std::move(s))); }
    // A false from any handler stops sax_parse, which then returns false.
    bool binary(binary_t&) { return false; }  // not in JSON text
    bool start_object(std::size_t) {
        open_.push_back(Open{Dictionary{}, {}});
        return true;
    }
    bool key(string_t& name) {
        // Only objects receive keys, so back() is the innermost open object.
        open_.back().name = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        open_.push_back(Open{Array{}, {}});
        return true;
    }
    bool end_array() { return close(); }
    // Stops at the first error, so JSONObjectWithData() returns absent for invalid text.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    // Empty when parsing stopped before any value was complete.
    std::optional<Value> take() { return std::move(root_); }

private:
    struct Open {
        std::variant<Array, Dictionary> container;
        std::string name;  // of the member whose value comes next
    };

    bool add(Value v) {
        // With no container open, the value is the whole document.
        if (open_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Open& o = open_.back();
        if (auto* a = std::get_if<Array>(&o.container)) a->push_back(std::move(v));
        else std::get<Dictionary>(o.container).insert_or_assign(std::move(o.name), std::move(v));  // a repeated name: the last holds
        return true;
    }

    bool close() {
        // Moved out before pop_back() destroys the element. The finished container is then added
        // to its parent or becomes the root.
        auto container = std::move(open_.back().container);
        open_.pop_back();
        return add(std::visit([](auto& c) { return Value(std::move(c)); }, container));
    }

    std::vector<Open> open_;
    std::optional<Value> root_;
};

}  // namespace

std::optional<nlohmann::json> JSONSerialization::toJson(const Value& value) {
    using K = Value::Kind;
    switch (value.kind()) {
        case K::Null: return nlohmann::json(nullptr);
        case K::Bool: return nlohmann::json(value.boolValue());
        case K::Int: return nlohmann::json(value.integerValue());
        case K::Double: {
            double d = value.doubleValue();
            // NaN and infinities have no JSON form; one anywhere in the tree makes the whole
            // result absent.
            if (!std::isfinite(d)) return std::nullopt;
            return nlohmann::json(d);
        }
        case K::String: return nlohmann::json(value.string());
        case K::Array: {
            auto out = nlohmann::json::array();
            for (const auto& e : value.array()) {
                auto j = toJson(e);
                if (!j) return std::nullopt;
                out.push_back(std::move(*j));
            }
            return out;
        }
        case K::Dictionary: {
            auto out = nlohmann::json::object();
            for (const auto& [k, e] : value.dictionary()) {
                auto j = toJson(e);
                if (!j) return std::nullopt;
                out[k] = std::move(*j);
            }
            return out;
        }
        default: return std::nullopt;
    }
}

Value JSONSerialization::fromJson(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::null: return Value::null();
        case nlohmann::json::value_t::boolean: return Value(j.get<bool>());
        case nlohmann::json::value_t::number_integer: return Value(j.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: {
            auto u = j.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<double>(u));
            return Value(static_cast<std::int64_t>(u));
        }
        case nlohmann::json::value_t::number_float: return Value(j.get<double>());
        case nlohmann::json::value_t::string: return Value(j.get<std::string>());
        case nlohmann::json::value_t::array: {
            Array a;
            a.reserve(j.size());
            for (const auto& e : j) a.push_back(fromJson(e));
            return Value(std::move(a));
        }
        case nlohmann::json::value_t::object: {
            Dictionary d;
            for (auto it = j.begin(); it != j.end(); ++it) d.emplace(it.key(), fromJson(it.value()));
            return Value(std::move(d));
        }
        // JSON types with no Value counterpart (binary, discarded) give a default Value.
        default: return Value();
    }
}

std::optional<std::string> JSONSerialization::stringWithJSONObject(const Value& value, bool prettyPrinted) {
    auto j = toJson(value);
    if (!j) return std::nullopt;
    try {
        // Indented by 2 spaces per level when pretty-printed.
        return prettyPrinted ? j->dump(2) : j->dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // invalid UTF-8 in a text
    }
}

std::optional<Value> JSONSerialization::JSONObjectWithData(std::string_view text, bool allowFragments) {
    if (!nestsWithin(text, kMaxDepth)) return std::nullopt;
    ValueBuilder builder;
    // The depth check must come first, because it bounds the recursion in the values built from
    // nested input.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    auto value = builder.take();
    // For example, "42" parses, but without allowFragments it is refused because it is neither an
    // array nor an object.
    if (!value || (!allowFragments && !value->isArray() && !value->isDictionary())) return std::nullopt;
    return value;
}

}  // namespace platform::foundation
