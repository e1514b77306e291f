/*
 * Builds the pieces the SDK's nib layouts share: a fixed palette, paths of images in the resource
 * bundle, and ready-styled labels, buttons, text fields and separator lines. alertCard puts these
 * together into the 280 x 190 alert card and hands its icon, message and OK button to the
 * CustomAlertCardView that owns it. Each builder returns a new view that nothing else holds, and
 * the caller places it in its own hierarchy. The card's content view puts its icon back on its
 * first centre on every layout pass.
 */
#include "ZephalMobileSDK/Screens/ZephalNibLayout.h"

#include "platform/ui/Image.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"

namespace zephal {

using namespace platform::ui;

Color ZephalNibLayout::textColor() { return Color::rgb255(0x23, 0x23, 0x23); }
Color ZephalNibLayout::secondaryTextColor() { return Color::rgb255(0x79, 0x79, 0x79); }
Color ZephalNibLayout::lineColor() { return Color::rgb255(0xE4, 0xE6, 0xEC); }
Color ZephalNibLayout::screenBackground() { return Color::rgb255(0xF4, 0xF5, 0xF7); }

std::string ZephalNibLayout::imagePath(const std::string& file) {
    // Plain concatenation of the bundle name, ".bundle/" and the file name; the file name is used
    // as given, with no check that the image exists.
    return std::string(ZEPHAL_RESOURCE_BUNDLE_NAME) + ".bundle/" + file;
}

std::shared_ptr<Label> ZephalNibLayout::label(Rect frame, const std::string& text, Font font, Color color,
                                              TextAlignment alignment, long lines) {
    auto l = std::make_shared<Label>(frame);
    l->setText(text);
    l->setFont(font);
    l->setTextColor(color);
    l->setTextAlignment(alignment);
    l->setNumberOfLines(lines);
    return l;
}

std::shared_ptr<Button> ZephalNibLayout::button(Rect frame, const std::string& title, Color titleColor,
                                                std::optional<Color> background, Font font) {
    // The button is created with a type, then given its frame, since the factory takes no frame.
    auto b = Button::withType(Button::Type::Custom);
    b->setFrame(frame);
    b->setTitle(title, ControlStateNormal);
    b->setTitleColor(titleColor, ControlStateNormal);
    b->titleLabel()->setFont(font);
    // The corner rounding is only applied with a background colour, so a title-only button, such
    // as Resend or Cancel, keeps square bounds.
    if (background) {
        b->setBackgroundColor(background);
        b->layer().cornerRadius = 4;
    }
    return b;
}

std::shared_ptr<TextField> ZephalNibLayout::textField(Rect frame, const std::string& placeholder, KeyboardType keyboard) {
    auto f = std::make_shared<TextField>(frame);
    f->setPlaceholder(placeholder);
    f->setKeyboardType(keyboard);
    // The rounded style is combined with a 1-point layer border in lineColor and a 4-point corner
    // radius, so every field looks the same wherever a nib places it.
    f->setBorderStyle(TextBorderStyle::RoundedRect);
    f->setFont(Font::systemFont(16));
    f->setTextColor(textColor());
    f->setBackgroundColor(Color::whiteColor());
    f->layer().cornerRadius = 4;
    f->layer().borderWidth = 1;
    f->layer().borderColor = lineColor();
    return f;
}

std::shared_ptr<View> ZephalNibLayout::line(Rect frame, Color color) {
    auto v = std::make_shared<View>(frame);
    v->setBackgroundColor(color);
    // A line takes no touches, so a divider laid over buttons never swallows their taps.
    v->setUserInteractionEnabled(false);
    return v;
}

namespace {

// The alert card's content: its icon stays centred on its place at the top, whatever size it is
// given (the success icon is made smaller than the nib's), as a centring constraint keeps it.
class AlertCardContent : public View {
public:
    // The centre is captured once, at construction, from the icon's frame: for the card's icon,
    // (115 + 25, 20 + 25) = (140, 45), the card's horizontal middle.
    AlertCardContent(Rect frame, const std::shared_ptr<ImageView>& icon) : View(frame), icon_(icon), iconCenter_(icon->center()) {}
    void layoutSubviews() override {
        View::layoutSubviews();
        // The icon is held weakly, so the content view never keeps it alive. Its centre is only
        // set when it has drifted, which avoids a needless setCenter on each layout pass.
        if (auto icon = icon_.lock(); icon && icon->center() != iconCenter_) icon->setCenter(iconCenter_);
    }

private:
    std::weak_ptr<ImageView> icon_;
    Point iconCenter_;
};

}  // namespace

std::shared_ptr<View> ZephalNibLayout::alertCard(const std::string& iconFile, const std::shared_ptr<CustomAlertCardView>& owner) {
    // x = 115 is (280 - 50) / 2, which centres the 50-point icon on the 280-point card.
    auto icon = std::make_shared<ImageView>(Rect(115, 20, 50, 50));
    auto content = std::make_shared<AlertCardContent>(Rect(0, 0, 280, 190), icon);
    content->setBackgroundColor(Color::whiteColor());
    icon->setImage(Image::named(imagePath(iconFile)));
    icon->setContentMode(ContentMode::ScaleAspectFit);
    auto message = label(Rect(16, 80, 248, 60), "", Font::systemFont(15), textColor(), TextAlignment::Center, 0);
    // The separator at y 145 and the OK button from y 146, 44 high, together fill the card's
    // bottom edge up to 190.
    auto separator = line(Rect(0, 145, 280, 1), lineColor());
    auto ok = Button::withType(Button::Type::System);
    ok->setFrame(Rect(0, 146, 280, 44));
    ok->setTitle(std::string("OK"), ControlStateNormal);
    ok->titleLabel()->setFont(Font::boldSystemFont(17));
    content->addSubview(icon);
    content->addSubview(message);
    content->addSubview(separator);
    content->addSubview(ok);
    // Without an owner the card is still built and returned, but its outlets are not connected.
    if (owner) {
        owner->setImageViewAlert(icon);
        owner->setLabelMessage(message);
        owner->setButtonOkAlert(ok);
    }
    return content;
}

}  // namespace zephal
