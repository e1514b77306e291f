/*
 * Keeps the thirteen branding colours in one process-wide, mutex-guarded table whose slots start
 * empty. setLevelColor converts a hex text, or the level's default when the text is absent or
 * empty, and stores the result. getLevelColor fills an empty slot from the default on first read
 * and keeps that value.
 */
#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"

#include <array>
#include <mutex>

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

namespace {

struct Levels {
    std::mutex mutex;
    std::array<std::optional<platform::ui::Color>, 13> colors;
};

Levels& levels() {
    // Constructed on first use, and the language makes that initialisation thread-safe.
    static Levels l;
    return l;
}

constexpr std::array<const char*, 13> kDefaults = {
    DEFAULT_BRANDING_COLOR_LEVEL_ONE,   DEFAULT_BRANDING_COLOR_LEVEL_TWO,    DEFAULT_BRANDING_COLOR_LEVEL_THREE,
    DEFAULT_BRANDING_COLOR_LEVEL_FOUR,  DEFAULT_BRANDING_COLOR_LEVEL_FIVE,   DEFAULT_BRANDING_COLOR_LEVEL_SIX,
    DEFAULT_BRANDING_COLOR_LEVEL_SEVEN, DEFAULT_BRANDING_COLOR_LEVEL_EIGHT,  DEFAULT_BRANDING_COLOR_LEVEL_NINE,
    DEFAULT_BRANDING_COLOR_LEVEL_TEN,   DEFAULT_BRANDING_COLOR_LEVEL_ELEVEN, DEFAULT_BRANDING_COLOR_LEVEL_TWELVE,
    DEFAULT_BRANDING_COLOR_LEVEL_THIRTEEN,
};

}  // namespace

std::string ZephalBrandingLevels::defaultLevelColor(int level) {
    if (level < 1 || level > 13) return "";
    // Levels are 1-based: level 3 reads kDefaults[2].
    return kDefaults[level - 1];
}

void ZephalBrandingLevels::setLevelColor(int level, const Text& color) {
    if (level < 1 || level > 13) return;
    std::string chosen = (color && !color->empty()) ? *color : defaultLevelColor(level);
    // The conversion runs before the lock is taken, so only the store into the table is
    // serialised.
    auto converted = ZephalSDKSingleton::colorFromHexString(chosen);
    std::lock_guard lock(levels().mutex);
    levels().colors[level - 1] = converted;
}

ZephalBrandingLevels::Color ZephalBrandingLevels::getLevelColor(int level) {
    if (level < 1 || level > 13) return Color::black();
    std::lock_guard lock(levels().mutex);
    auto& slot = levels().colors[level - 1];
    if (!slot) slot = ZephalSDKSingleton::colorFromHexString(defaultLevelColor(level));
    return *slot;
}

}  // namespace zephal
