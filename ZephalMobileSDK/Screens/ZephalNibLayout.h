#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace zephal {

class CustomAlertCardView;

// What the SDK's nibs share: the phone screen they are laid out on (375 x 812 points), the
// palette of texts and lines, and builders of the usual views. The nibs themselves live next
// to their classes (each class's registerNib).
class ZephalNibLayout {
public:
    using Rect = platform::ui::Rect;
    using Color = platform::ui::Color;
    using Font = platform::ui::Font;

    static constexpr double kScreenWidth = 375;
    static constexpr double kScreenHeight = 812;
    // Below the status bar and the navigation bar of a full-screen navigation stack.
    static constexpr double kContentTop = 88;

    static Color textColor();           // "#232323"
    static Color secondaryTextColor();  // "#797979"
    static Color lineColor();           // "#E4E6EC"
    static Color screenBackground();    // "#F4F5F7"

    // "ZephalMobileBundle.bundle/<file>", the path of an image of the SDK's bundle.
    static std::string imagePath(const std::string& file);

    static std::shared_ptr<platform::ui::Label> label(Rect frame, const std::string& text, Font font, Color color,
                                                      platform::ui::TextAlignment alignment, long lines = 1);
    // A custom-type button with a title in the colour, on the background when given.
    static std::shared_ptr<platform::ui::Button> button(Rect frame, const std::string& title, Color titleColor,
                                                        std::optional<Color> background, Font font);
    // A rounded field with a line border, the placeholder and the keyboard.
    static std::shared_ptr<platform::ui::TextField> textField(Rect frame, const std::string& placeholder,
                                                              platform::ui::KeyboardType keyboard);
    // A thin coloured view (a separator or a bar).
    static std::shared_ptr<platform::ui::View> line(Rect frame, Color color);

    // The card of the SDK's alert views, 280 x 190: the icon (the bundle image `iconFile`,
    // 50 x 50, kept centred on its place whatever size it is given) at the top, the message
    // below it, the OK button along the bottom edge under a
    // separator. Connects the three outlets on the owner when it is an alert card.
    static std::shared_ptr<platform::ui::View> alertCard(const std::string& iconFile,
                                                         const std::shared_ptr<CustomAlertCardView>& owner);
};

}  // namespace zephal
