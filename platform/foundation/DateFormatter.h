#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// Formats and parses dates with an explicit Unicode (TR35) pattern in an explicit time zone.
// Parsing is strict: the whole text must match the pattern. Text with a run of more than 32
// digits fits no pattern and is refused before it reaches ICU (see DateFormatter.cpp).
class DateFormatter {
public:
    explicit DateFormatter(std::string pattern, std::string timeZone = "UTC", std::string locale = "en_US_POSIX");
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    std::optional<Date> dateFromString(std::string_view text) const;
    std::string stringFromDate(Date date) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::foundation
