#pragma once

#include <string>
#include <vector>

namespace platform::ui {

// The device's language settings: the user's preferred languages, most preferred first
// (default {"en"}). Tests set them; they reset with the shared state.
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
};

}  // namespace platform::ui
