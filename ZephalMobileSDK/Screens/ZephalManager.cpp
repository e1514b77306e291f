#include "ZephalMobileSDK/Screens/ZephalManager.h"

#include <array>
#include <mutex>

#include "platform/foundation/SharedState.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

namespace {

struct Levels {
    std::mutex mutex;
    std::array<std::optional<platform::ui::Color>, 13> colors;
};

Levels& levels() {
    static Levels l;
    return l;
}

const bool registered = [] {
    platform::foundation::SharedState::registerReset("zephal.ZephalManager.levels", [] {
        std::lock_guard lock(levels().mutex);
        levels().colors.fill(std::nullopt);
    });
    return true;
}();

constexpr std::array<const char*, 13> kDefaults = {
    DEFAULT_BRANDING_COLOR_LEVEL_ONE,   DEFAULT_BRANDING_COLOR_LEVEL_TWO,    DEFAULT_BRANDING_COLOR_LEVEL_THREE,
    DEFAULT_BRANDING_COLOR_LEVEL_FOUR,  DEFAULT_BRANDING_COLOR_LEVEL_FIVE,   DEFAULT_BRANDING_COLOR_LEVEL_SIX,
    DEFAULT_BRANDING_COLOR_LEVEL_SEVEN, DEFAULT_BRANDING_COLOR_LEVEL_EIGHT,  DEFAULT_BRANDING_COLOR_LEVEL_NINE,
    DEFAULT_BRANDING_COLOR_LEVEL_TEN,   DEFAULT_BRANDING_COLOR_LEVEL_ELEVEN, DEFAULT_BRANDING_COLOR_LEVEL_TWELVE,
    DEFAULT_BRANDING_COLOR_LEVEL_THIRTEEN,
};

}  // namespace

std::string ZephalManager::defaultLevelColor(int level) {
    if (level < 1 || level > 13) return "";
    return kDefaults[level - 1];
}

void ZephalManager::setLevelColor(int level, const Text& color) {
    if (level < 1 || level > 13) return;
    std::string chosen = (color && !color->empty()) ? *color : defaultLevelColor(level);
    auto converted = ZephalSDKSingleton::colorFromHexString(chosen);
    std::lock_guard lock(levels().mutex);
    levels().colors[level - 1] = converted;
}

ZephalManager::Color ZephalManager::getLevelColor(int level) {
    if (level < 1 || level > 13) return Color::black();
    std::lock_guard lock(levels().mutex);
    auto& slot = levels().colors[level - 1];
    if (!slot) slot = ZephalSDKSingleton::colorFromHexString(defaultLevelColor(level));
    return *slot;
}

void ZephalManager::setLevelOneColor(const Text& c) { setLevelColor(1, c); }
void ZephalManager::setLevelTwoColor(const Text& c) { setLevelColor(2, c); }
void ZephalManager::setLevelThreeColor(const Text& c) { setLevelColor(3, c); }
void ZephalManager::setLevelFourColor(const Text& c) { setLevelColor(4, c); }
void ZephalManager::setLevelFiveColor(const Text& c) { setLevelColor(5, c); }
void ZephalManager::setLevelSixColor(const Text& c) { setLevelColor(6, c); }
void ZephalManager::setLevelSevenColor(const Text& c) { setLevelColor(7, c); }
void ZephalManager::setLevelEightColor(const Text& c) { setLevelColor(8, c); }
void ZephalManager::setLevelNineColor(const Text& c) { setLevelColor(9, c); }
void ZephalManager::setLevelTenColor(const Text& c) { setLevelColor(10, c); }
void ZephalManager::setLevelElevenColor(const Text& c) { setLevelColor(11, c); }
void ZephalManager::setLevelTwelveColor(const Text& c) { setLevelColor(12, c); }
void ZephalManager::setLevelThirteenColor(const Text& c) { setLevelColor(13, c); }

ZephalManager::Color ZephalManager::getLevelOneColor() { return getLevelColor(1); }
ZephalManager::Color ZephalManager::getLevelTwoColor() { return getLevelColor(2); }
ZephalManager::Color ZephalManager::getLevelThreeColor() { return getLevelColor(3); }
ZephalManager::Color ZephalManager::getLevelFourColor() { return getLevelColor(4); }
ZephalManager::Color ZephalManager::getLevelFiveColor() { return getLevelColor(5); }
ZephalManager::Color ZephalManager::getLevelSixColor() { return getLevelColor(6); }
ZephalManager::Color ZephalManager::getLevelSevenColor() { return getLevelColor(7); }
ZephalManager::Color ZephalManager::getLevelEightColor() { return getLevelColor(8); }
ZephalManager::Color ZephalManager::getLevelNineColor() { return getLevelColor(9); }
ZephalManager::Color ZephalManager::getLevelTenColor() { return getLevelColor(10); }
ZephalManager::Color ZephalManager::getLevelElevenColor() { return getLevelColor(11); }
ZephalManager::Color ZephalManager::getLevelTwelveColor() { return getLevelColor(12); }
ZephalManager::Color ZephalManager::getLevelThirteenColor() { return getLevelColor(13); }

}  // namespace zephal
