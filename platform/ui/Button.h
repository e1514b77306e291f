#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform::ui {

// A push button: title, attributed title, title colour, image and background image per state
// (a state without its own value uses the normal state's), edge insets, a title label (a
// subview whose text follows the current title) and an image view.
class Button : public Control {
public:
    enum class Type { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd, Close };

    explicit Button(Rect frame = {});
    // A button of the type (a system button tints its title and images).
    static std::shared_ptr<Button> withType(Type type);
    std::string className() const override { return "Button"; }

    Type buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, unsigned state);
    std::optional<std::string> titleForState(unsigned state) const;
    void setAttributedTitle(std::optional<AttributedString> title, unsigned state);
    std::optional<AttributedString> attributedTitleForState(unsigned state) const;
    void setTitleColor(std::optional<Color> color, unsigned state);
    std::optional<Color> titleColorForState(unsigned state) const;
    void setImage(std::shared_ptr<Image> image, unsigned state);
    std::shared_ptr<Image> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<Image> image, unsigned state);
    std::shared_ptr<Image> backgroundImageForState(unsigned state) const;

    // For the current state: the attributed title's text when there is one, else the title.
    std::string currentTitle() const;
    std::optional<Color> currentTitleColor() const;
    std::shared_ptr<Image> currentImage() const;

    std::shared_ptr<Label> titleLabel();
    std::shared_ptr<ImageView> imageView();

    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets e) { titleInsets_ = e; }
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets e) { imageInsets_ = e; }
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets e) { contentInsets_ = e; }
    bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
    void setAdjustsImageWhenHighlighted(bool a) { adjustsImage_ = a; }

    void setEnabled(bool e) override;
    void setSelected(bool s) override;
    // Title width plus image width plus the content insets; the taller of the title line and
    // the image.
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override { return sizeThatFits({}); }
    void layoutSubviews() override;
    std::string dumpLine() const override;

private:
    template <class V>
    static std::optional<V> forState(const std::map<unsigned, V>& m, unsigned state) {
        auto it = m.find(state);
        if (it != m.end()) return it->second;
        if (state & ControlStateDisabled) {
            it = m.find(ControlStateDisabled);
            if (it != m.end()) return it->second;
        }
        if (state & ControlStateSelected) {
            it = m.find(ControlStateSelected);
            if (it != m.end()) return it->second;
        }
        it = m.find(ControlStateNormal);
        if (it != m.end()) return it->second;
        return std::nullopt;
    }
    void refresh();

    Type type_ = Type::Custom;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, AttributedString> attributedTitles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, std::shared_ptr<Image>> images_, backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets titleInsets_, imageInsets_, contentInsets_;
    bool adjustsImage_ = true;
};

}  // namespace platform::ui
