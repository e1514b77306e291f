#include "ZephalMobileSDK/Screens/ZephalManager.h"

#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"

namespace zephal {

std::string ZephalManager::defaultLevelColor(int level) { return ZephalBrandingLevels::defaultLevelColor(level); }

void ZephalManager::setLevelColor(int level, const Text& color) { ZephalBrandingLevels::setLevelColor(level, color); }

ZephalManager::Color ZephalManager::getLevelColor(int level) { return ZephalBrandingLevels::getLevelColor(level); }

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
