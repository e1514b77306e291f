#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Color.h"

namespace zephal {

// The SDK's facade for the host application. Its thirteen branding levels are process-wide
// (kept by ZephalBrandingLevels): a setter takes a colour text ("#RRGGBB"); an absent or empty
// text selects the level's default (DEFAULT_BRANDING_COLOR_LEVEL_...). A getter returns the
// level's colour, first fixing it from the default when none is set.
class ZephalManager : public platform::foundation::Object {
public:
    using Text = std::optional<std::string>;
    using Color = platform::ui::Color;

    std::string className() const override { return "ZephalManager"; }

    static void setLevelOneColor(const Text& color);
    static void setLevelTwoColor(const Text& color);
    static void setLevelThreeColor(const Text& color);
    static void setLevelFourColor(const Text& color);
    static void setLevelFiveColor(const Text& color);
    static void setLevelSixColor(const Text& color);
    static void setLevelSevenColor(const Text& color);
    static void setLevelEightColor(const Text& color);
    static void setLevelNineColor(const Text& color);
    static void setLevelTenColor(const Text& color);
    static void setLevelElevenColor(const Text& color);
    static void setLevelTwelveColor(const Text& color);
    static void setLevelThirteenColor(const Text& color);

    static Color getLevelOneColor();
    static Color getLevelTwoColor();
    static Color getLevelThreeColor();
    static Color getLevelFourColor();
    static Color getLevelFiveColor();
    static Color getLevelSixColor();
    static Color getLevelSevenColor();
    static Color getLevelEightColor();
    static Color getLevelNineColor();
    static Color getLevelTenColor();
    static Color getLevelElevenColor();
    static Color getLevelTwelveColor();
    static Color getLevelThirteenColor();

    // The same by level number, 1 to 13 (other numbers do nothing / give black).
    static void setLevelColor(int level, const Text& color);
    static Color getLevelColor(int level);
    // The default text of a level ("" outside 1 to 13).
    static std::string defaultLevelColor(int level);
};

}  // namespace zephal
