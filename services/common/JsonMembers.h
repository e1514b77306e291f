#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace services::common {

// The members of a JSON object body (the administration calls'), read with their types checked.
// An absent member gives the fallback; a member of another type, or a number out of its range,
// gives the fallback too and is noted as the body's problem, in words that name the member
// ("\"times\" must be a whole number from -1000000 to 1000000"), for a 400 reply. The first
// problem is kept.
class JsonMembers {
public:
    // Absent when the text is not a JSON object.
    static std::optional<JsonMembers> parse(const std::string& body);
    explicit JsonMembers(nlohmann::json object);

    bool has(const char* key) const;
    std::string text(const char* key, std::string fallback = {});
    // A text, or absent when the member is absent.
    std::optional<std::string> optionalText(const char* key);
    std::int64_t whole(const char* key, std::int64_t fallback, std::int64_t minimum, std::int64_t maximum);
    double number(const char* key, double fallback, double minimum, double maximum);
    bool flag(const char* key, bool fallback);
    // The member as it stands (null when absent), for members of more than one kind.
    const nlohmann::json& raw(const char* key) const;
    // Notes a problem of the caller's own (the first one is kept).
    void problem(std::string what);

    bool ok() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }

private:
    const nlohmann::json* find(const char* key) const;

    nlohmann::json object_;
    std::string problem_;
};

}  // namespace services::common
