/*
 * Registers font names in a process-wide set behind a mutex and builds fonts from it: the two
 * system names always resolve, any other name only once registered.
 */
#include "platform/ui/Font.h"

#include <mutex>
#include <set>

#include "platform/ui/Text.h"

namespace platform::ui {

namespace {
std::mutex& fontMutex() { static std::mutex m; return m; }
std::set<std::string>& fonts() { static std::set<std::string> s; return s; }
}  // namespace

std::optional<Font> Font::named(const std::string& name, double size) {
    if (name == kSystemName || name == kBoldSystemName) return Font{name, size, false};
    if (!isRegistered(name)) return std::nullopt;
    return Font{name, size, false};
}

Font Font::namedOrSystem(const std::string& name, double size) {
    if (auto f = named(name, size)) return *f;
    Font f = systemFont(size);
    f.fallback = true;
    return f;
}

void Font::registerFont(const std::string& name) {
    std::lock_guard lock(fontMutex());
    fonts().insert(name);
}

bool Font::isRegistered(const std::string& name) {
    std::lock_guard lock(fontMutex());
    return fonts().count(name) > 0;
}

double Font::widthOfText(std::string_view text) const {
    // A face counts as bold when its name contains "Bold"; e.g. three graphemes at 17 points
    // measure 3 × 17 × 0.5 = 25.5, or 30.6 when bold.
    bool bold = name == kBoldSystemName || name.find("Bold") != std::string::npos;
    return static_cast<double>(Text::graphemeCount(text)) * pointSize * (bold ? 0.6 : 0.5);
}

}  // namespace platform::ui
