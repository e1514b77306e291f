#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

// The device's language and region settings: the user's preferred languages, most preferred
// first (default {"en"}), and the device's time zone (default the host's, as the process's TZ
// or the system names it). Tests set them.
class Locale {
public:
    static std::vector<std::string> preferredLanguages();
    static void setPreferredLanguages(std::vector<std::string> languages);
    // The first preferred language ("en" when none).
    static std::string currentLanguage();
    // The language part of a language tag: "vi-VN" gives "vi", "zh_Hans" gives "zh".
    static std::string languageCode(const std::string& tag);
    // Whether the language is written right to left (Arabic, Hebrew, Persian, Urdu...).
    static bool isRightToLeft(const std::string& tag);
    // The device's time zone as an identifier ("Asia/Ho_Chi_Minh", "UTC", ...).
    static std::string timeZone();
    // Absent: the host's again.
    static void setTimeZone(std::optional<std::string> identifier);
};

}  // namespace platform::ui
