/*
 * Reads typed members out of a parsed JSON object. Each getter looks its key up through find,
 * gives the fallback when the key is absent, and on a wrong type or range also records a message
 * through problem, which keeps only the first. A caller can therefore read every member it needs
 * and check ok() once at the end.
 */
#include "services/common/JsonMembers.h"

#include <cmath>
#include <cstdio>

namespace services::common {

namespace {

std::string quoted(const char* key) { return std::string("\"") + key + "\""; }

std::string numberText(double v) {
    char text[32];
    // With %.15g, bounds such as 0.5 and 1000000 print as "0.5" and "1000000", where
    // std::to_string would give "0.500000" and "1000000.000000".
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

}  // namespace

std::optional<JsonMembers> JsonMembers::parse(const std::string& body) {
    // With false as the third argument, malformed text yields a discarded value instead of an
    // exception; valid JSON that is not an object, such as an array, is refused by the same check.
    nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return JsonMembers(std::move(j));
}

JsonMembers::JsonMembers(nlohmann::json object) : object_(std::move(object)) {}

const nlohmann::json* JsonMembers::find(const char* key) const {
    auto it = object_.find(key);
    // The pointer aims into object_ and stays valid while object_ is unchanged; nullptr is how
    // absence reaches every getter.
    return it == object_.end() ? nullptr : &*it;
}

bool JsonMembers::has(const char* key) const { return find(key) != nullptr; }

void JsonMembers::problem(std::string what) {
    if (problem_.empty()) problem_ = std::move(what);
}

std::string JsonMembers::text(const char* key, std::string fallback) {
    // A member of the wrong type is noted by optionalText and then gives the fallback, the same as
    // an absent member.
    return optionalText(key).value_or(std::move(fallback));
}

std::optional<std::string> JsonMembers::optionalText(const char* key) {
    const nlohmann::json* v = find(key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    problem(quoted(key) + " must be a text");
    return std::nullopt;
}

std::int64_t JsonMembers::whole(const char* key, std::int64_t fallback, std::int64_t minimum, std::int64_t maximum) {
    const nlohmann::json* v = find(key);
    if (!v) return fallback;
    // 3.0 is as whole as 3; 3.5, texts, true and numbers out of range are not accepted.
    if (v->is_number()) {
        double d = v->get<double>();
        // The range is compared as doubles, so with bounds -1000000 to 1000000 a value of 2e6 is
        // refused; an accepted integer member is then read as int64 exactly, and a float one is
        // converted.
        if (std::floor(d) == d && d >= static_cast<double>(minimum) && d <= static_cast<double>(maximum))
            return v->is_number_integer() ? v->get<std::int64_t>() : static_cast<std::int64_t>(d);
    }
    problem(quoted(key) + " must be a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum));
    return fallback;
}

double JsonMembers::number(const char* key, double fallback, double minimum, double maximum) {
    const nlohmann::json* v = find(key);
    if (!v) return fallback;
    if (v->is_number()) {
        double d = v->get<double>();
        if (d >= minimum && d <= maximum) return d;
    }
    problem(quoted(key) + " must be a number from " + numberText(minimum) + " to " + numberText(maximum));
    return fallback;
}

bool JsonMembers::flag(const char* key, bool fallback) {
    const nlohmann::json* v = find(key);
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>();
    problem(quoted(key) + " must be true or false");
    return fallback;
}

const nlohmann::json& JsonMembers::raw(const char* key) const {
    // This null value has static storage, so the reference returned for an absent key stays valid
    // after the call.
    static const nlohmann::json absent;
    const nlohmann::json* v = find(key);
    return v ? *v : absent;
}

}  // namespace services::common
