#pragma once

#include <optional>
#include <string>

#include "platform/ui/Color.h"

namespace zephal {

// The SDK's thirteen branding colour levels, process-wide. ZephalManager's class methods, the
// host's way to set them, forward here; the session object and the views read them here.
class ZephalBrandingLevels {
public:
    using Text = std::optional<std::string>;
    using Color = platform::ui::Color;

    // Level 1 to 13 (other numbers do nothing). An absent or empty text selects the level's
    // default (DEFAULT_BRANDING_COLOR_LEVEL_...); any other text is read as "#RRGGBB".
    static void setLevelColor(int level, const Text& color);
    // The level's colour, fixed from the default when none is set; black outside 1 to 13.
    static Color getLevelColor(int level);
    // The default text of a level ("" outside 1 to 13).
    static std::string defaultLevelColor(int level);
};

}  // namespace zephal
