#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

// A font by name and point size. A value type. Fonts other than the system fonts exist once
// registered (as the app's bundled font files would be); a missing font is absent, and
// namedOrSystem() falls back to the system font of the same size, marking the fallback.
struct Font {
    static constexpr const char* kSystemName = ".SystemFont";
    static constexpr const char* kBoldSystemName = ".SystemFont-Bold";

    std::string name = kSystemName;
    double pointSize = 17;
    bool fallback = false;  // true when a requested font was missing and the system font stands in

    static Font systemFont(double size) { return Font{kSystemName, size, false}; }
    static Font boldSystemFont(double size) { return Font{kBoldSystemName, size, false}; }
    // The font when registered, else absent (as the platform's font-by-name gives nothing).
    static std::optional<Font> named(const std::string& name, double size);
    // The font when registered, else the system font at the same size with fallback set.
    static Font namedOrSystem(const std::string& name, double size);
    static void registerFont(const std::string& name);
    static bool isRegistered(const std::string& name);

    bool isSystem() const { return name == kSystemName || name == kBoldSystemName; }
    Font withSize(double size) const { return Font{name, size, fallback}; }
    // A deterministic text width: 0.5 em for every user-perceived character (0.6 for bold faces).
    double widthOfText(std::string_view text) const;
    double lineHeight() const { return pointSize * 1.2; }
    bool operator==(const Font& o) const { return name == o.name && pointSize == o.pointSize; }
};

}  // namespace platform::ui
