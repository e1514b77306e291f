/*
 * Implements the Value variant's conversions, text forms and container access. The loose readings
 * boolValue, integerValue and doubleValue accept any kind and parse strings leniently, giving
 * false or zero for kinds without a number. description renders each kind, quoting strings inside
 * arrays and dictionaries only when they hold anything but letters, digits, '_' and '.'. The
 * dictionary and array accessors return the shared kAbsent on a miss or a wrong kind, and the
 * mutators turn an absent value into an empty container first.
 */
#include "platform/foundation/Value.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace platform::foundation {

namespace {
// get and at return this by reference on a miss, so callers always receive a valid reference
// without an allocation.
const Value kAbsent;

std::string_view skipBlanks(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    return t.substr(i);
}

// Whole finite numbers below 1e15 print with no fraction (3.0 as "3"); the rest use 15 significant
// digits, so 0.1 prints as "0.1" and 1e20 as "1e+20".
std::string numberText(double d) {
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
}

std::string quoteIfNeeded(const std::string& s) {
    // An empty string counts as not plain and is quoted.
    bool plain = !s.empty();
    for (unsigned char c : s) {
        if (!(std::isalnum(c) || c == '_' || c == '.')) plain = false;
    }
    if (plain) return s;
    std::string out = "\"";
    for (char c : s) {
        // Backslashes and double quotes get a backslash before them; every other character,
        // newlines included, passes through.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
}  // namespace

std::string Object::description() const {
    std::ostringstream os;
    os << "<" << className() << ": " << static_cast<const void*>(this) << ">";
    return os.str();
}

// A null pointer stores nothing, giving the same value as a default-constructed one.
Value::Value(const char* s) {
    if (s) v_ = std::string(s);
}

Value::Value(ObjectRef o) {
    if (o) v_ = std::move(o);
}

std::optional<std::string> Value::stringValue() const {
    if (isString()) return string();
    return std::nullopt;
}

std::optional<Bytes> Value::dataValue() const {
    if (isData()) return data();
    return std::nullopt;
}

// Reads blanks, an optional sign and the leading digits, ignoring the rest, so "12abc" gives 12.
// The limit check stops before value*10+digit passes INT64_MAX, so twenty nines give INT64_MAX, or
// INT64_MIN with a minus sign.
std::int64_t leadingInteger(std::string_view text) {
    auto t = skipBlanks(text);
    bool negative = false;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    const std::int64_t limit = INT64_MAX / 10;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
        int digit = t[i] - '0';
        if (value > limit || (value == limit && digit > 7)) return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// True when the first character after blanks, a sign and leading zeros is Y, y, T, t or a digit
// from 1 to 9: "YES", "true" and "007" are true, while "0" and "no" are false.
bool textBoolValue(std::string_view text) {
    auto t = skipBlanks(text);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    while (i < t.size() && t[i] == '0') ++i;
    if (i >= t.size()) return false;
    char c = t[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool Value::boolValue() const {
    switch (kind()) {
        case Kind::Bool: return std::get<bool>(v_);
        case Kind::Int: return std::get<std::int64_t>(v_) != 0;
        case Kind::Double: return std::get<double>(v_) != 0.0;
        case Kind::String: return textBoolValue(string());
        default: return false;
    }
}

std::int64_t Value::integerValue() const {
    switch (kind()) {
        case Kind::Bool: return std::get<bool>(v_) ? 1 : 0;
        case Kind::Int: return std::get<std::int64_t>(v_);
        case Kind::Double: {
            double d = std::get<double>(v_);
            if (!std::isfinite(d)) return 0;
            // Values beyond about ±9.2e18 clamp to the int64 limits before the cast would go out
            // of range; NaN and infinities read as 0 above.
            if (d >= 9.2e18) return INT64_MAX;
            if (d <= -9.2e18) return INT64_MIN;
            return static_cast<std::int64_t>(d);
        }
        case Kind::String: return leadingInteger(string());
        default: return 0;
    }
}

double Value::doubleValue() const {
    switch (kind()) {
        case Kind::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
        case Kind::Int: return static_cast<double>(std::get<std::int64_t>(v_));
        case Kind::Double: return std::get<double>(v_);
        case Kind::String: {
            std::string t(skipBlanks(string()));
            char* end = nullptr;
            double d = std::strtod(t.c_str(), &end);
            // strtod reads the longest numeric prefix; text with none gives 0.0.
            return end == t.c_str() ? 0.0 : d;
        }
        default: return 0.0;
    }
}

std::string Value::description() const {
    switch (kind()) {
        case Kind::Absent: return "(null)";
        case Kind::Null: return "<null>";
        case Kind::Bool: return std::get<bool>(v_) ? "1" : "0";
        case Kind::Int: return std::to_string(std::get<std::int64_t>(v_));
        case Kind::Double: return numberText(std::get<double>(v_));
        case Kind::String: return string();
        case Kind::Data: {
            static const char* hex = "0123456789abcdef";
            std::string out = "{length = " + std::to_string(data().size()) + ", bytes = 0x";
            std::size_t shown = 0;
            for (auto b : data()) {
                // Only the first 32 bytes are shown in hex, and "..." marks the rest.
                if (++shown > 32) { out += "..."; break; }
                out += hex[b >> 4];
                out += hex[b & 15];
            }
            return out + "}";
        }
        case Kind::Date: return numberText(date().sinceReferenceDate);
        case Kind::Array: {
            std::string out = "(\n";
            bool first = true;
            for (const auto& e : array()) {
                if (!first) out += ",\n";
                first = false;
                out += "    " + (e.isString() ? quoteIfNeeded(e.string()) : e.description());
            }
            return out + "\n)";
        }
        case Kind::Dictionary: {
            std::string out = "{\n";
            for (const auto& [k, e] : dictionary()) {
                out += "    " + quoteIfNeeded(k) + " = " + (e.isString() ? quoteIfNeeded(e.string()) : e.description()) + ";\n";
            }
            return out + "}";
        }
        case Kind::Object: return object()->description();
    }
    return {};
}

const Value& Value::get(const std::string& key) const {
    if (!isDictionary()) return kAbsent;
    auto it = dictionary().find(key);
    return it == dictionary().end() ? kAbsent : it->second;
}

bool Value::contains(const std::string& key) const {
    return isDictionary() && dictionary().count(key) > 0;
}

void Value::set(const std::string& key, Value v) {
    // An absent value becomes an empty dictionary first; setting an absent value erases the key
    // instead of storing it.
    if (isAbsent()) v_ = Dictionary{};
    auto& d = dictionary();
    if (v.isAbsent()) {
        d.erase(key);
    } else {
        d[key] = std::move(v);
    }
}

void Value::remove(const std::string& key) {
    if (isDictionary()) dictionary().erase(key);
}

std::size_t Value::size() const {
    if (isDictionary()) return dictionary().size();
    if (isArray()) return array().size();
    return 0;
}

const Value& Value::at(std::size_t i) const {
    if (!isArray() || i >= array().size()) return kAbsent;
    return array()[i];
}

void Value::append(Value v) {
    // An absent value becomes an empty array before the append.
    if (isAbsent()) v_ = Array{};
    array().push_back(std::move(v));
}

// Bool against bool falls through to the variant comparison. Ints and bools compare as integers,
// so true equals 1. Any pair with a double compares as doubles, so 2 equals 2.0.
bool Value::operator==(const Value& other) const {
    // Numbers compare by value across their representations, as number objects do.
    if (isNumber() && other.isNumber() && !(isBool() && other.isBool())) {
        if ((isInt() || isBool()) && (other.isInt() || other.isBool())) return integerValue() == other.integerValue();
        return doubleValue() == other.doubleValue();
    }
    return v_ == other.v_;
}

}  // namespace platform::foundation
