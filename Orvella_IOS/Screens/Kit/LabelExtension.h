#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace orvella {

class LabelExtension {
public:
    // The label's attributed text: the whole text in the colour and font, and the first
    // occurrence of the part (the whole text when no part is given) in the part's colour (the
    // text colour when none is given) with a single underline. A part that does not occur is not
    // underlined.
    static void setUnderlinedText(platform::ui::Label& label, const std::optional<std::string>& underlineText,
                                  const std::optional<platform::ui::Color>& underlineColor, const std::string& text,
                                  const platform::ui::Color& color, const platform::ui::Font& font);
};

}  // namespace orvella
