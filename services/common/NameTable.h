#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace services::common {

// The names of a service's operations (for scripts, records and the administration), both ways.
template <class Enum>
class NameTable {
public:
    NameTable(std::initializer_list<std::pair<Enum, const char*>> names) : names_(names) {}

    // `fallback` for a value without a name.
    std::string nameOf(Enum value, const char* fallback = "unknown") const {
        for (const auto& [v, n] : names_)
            if (v == value) return n;
        return fallback;
    }

    std::optional<Enum> find(const std::string& name) const {
        for (const auto& [v, n] : names_)
            if (name == n) return v;
        return std::nullopt;
    }

private:
    std::vector<std::pair<Enum, const char*>> names_;
};

}  // namespace services::common
