/*
 * A push button that keeps its titles, attributed titles, colours and images in maps keyed by
 * control state. forState resolves the current state with fallbacks: exact state, then disabled,
 * then selected, then normal. Each setter updates its map, creates the title label or image view
 * when first needed, and calls refresh(). refresh() pushes the current state's values into those
 * subviews and requests layout. layoutSubviews() centres the image and title side by side within
 * the bounds.
 */
#include "platform/ui/Button.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

Button::Button(Rect frame) : Control(frame) {}

std::shared_ptr<Button> Button::withType(Type type) {
    auto b = std::make_shared<Button>();
    b->type_ = type;
    // Calling titleLabel() here creates the label up front for system buttons.
    if (type == Type::System) b->titleLabel()->setFont(Font::systemFont(15));
    return b;
}

std::shared_ptr<Label> Button::titleLabel() {
    // Created on first request and added as a subview, then refreshed so it shows the current
    // title at once.
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(Font::systemFont(15));
        addSubview(titleLabel_);
        refresh();
    }
    return titleLabel_;
}

std::shared_ptr<ImageView> Button::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        // Inserted at index 0, so the image view comes before the title label among the subviews.
        insertSubviewAtIndex(imageView_, 0);
        refresh();
    }
    return imageView_;
}

void Button::refresh() {
    if (titleLabel_) {
        // An attributed title for the state takes precedence over the plain one.
        auto attributed = forState(attributedTitles_, state());
        if (attributed) titleLabel_->setAttributedText(*attributed);
        else titleLabel_->setText(currentTitle());
        if (auto c = currentTitleColor()) titleLabel_->setTextColor(*c);
        // The label is hidden whenever the current title is empty.
        titleLabel_->setHidden(currentTitle().empty());
    }
    if (imageView_) imageView_->setImage(currentImage());
    setNeedsLayout();
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
    if (title) titles_[state] = *title;
    else titles_.erase(state);
    // A nullopt title removes the state's entry. The label is created only for a non-empty plain
    // title.
    if (!titleLabel_ && title && !title->empty()) titleLabel();
    refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const { return forState(titles_, state); }

void Button::setAttributedTitle(std::optional<AttributedString> title, unsigned state) {
    if (title) attributedTitles_[state] = *title;
    else attributedTitles_.erase(state);
    if (!titleLabel_ && title) titleLabel();
    refresh();
}

std::optional<AttributedString> Button::attributedTitleForState(unsigned state) const {
    return forState(attributedTitles_, state);
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    if (color) titleColors_[state] = *color;
    else titleColors_.erase(state);
    refresh();
}

std::optional<Color> Button::titleColorForState(unsigned state) const {
    auto c = forState(titleColors_, state);
    // Fallbacks when no colour resolves. A system button uses its tint. A custom button gets white
    // only when asked for the normal state; for other states with no colour stored at all, it
    // returns nullopt.
    if (!c && type_ == Type::System) return tintColor();
    if (!c && type_ == Type::Custom && state == ControlStateNormal) return Color::whiteColor();
    return c;
}

void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
    if (image) images_[state] = std::move(image);
    else images_.erase(state);
    // The image view is created only once some state has an image.
    if (!imageView_ && !images_.empty()) imageView();
    refresh();
}

std::shared_ptr<Image> Button::imageForState(unsigned state) const { return forState(images_, state).value_or(nullptr); }

void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
    if (image) backgrounds_[state] = std::move(image);
    else backgrounds_.erase(state);
}

std::shared_ptr<Image> Button::backgroundImageForState(unsigned state) const {
    return forState(backgrounds_, state).value_or(nullptr);
}

std::string Button::currentTitle() const {
    if (auto a = forState(attributedTitles_, state())) return a->string();
    return forState(titles_, state()).value_or("");
}

std::optional<Color> Button::currentTitleColor() const { return titleColorForState(state()); }

std::shared_ptr<Image> Button::currentImage() const { return imageForState(state()); }

void Button::setEnabled(bool e) {
    Control::setEnabled(e);
    refresh();
}

void Button::setSelected(bool s) {
    Control::setSelected(s);
    refresh();
}

// Example: a title 40.3 wide rounds up to 41 and a line height of 17.9 to 18. With a 20x20 image
// and insets of 5 left/right and 4 top/bottom, this gives width 41+20+10 = 71 and height max(18,
// 20)+8 = 28.
Size Button::sizeThatFits(Size) const {
    std::string title = currentTitle();
    Font font = titleLabel_ ? titleLabel_->font() : Font::systemFont(15);
    double tw = title.empty() ? 0 : std::ceil(font.widthOfText(title));
    double th = title.empty() ? 0 : std::ceil(font.lineHeight());
    auto img = currentImage();
    double iw = img ? img->size().width : 0, ih = img ? img->size().height : 0;
    return {tw + iw + contentInsets_.left + contentInsets_.right,
            std::max(th, ih) + contentInsets_.top + contentInsets_.bottom};
}

void Button::layoutSubviews() {
    auto img = currentImage();
    double iw = img ? img->size().width : 0, ih = img ? img->size().height : 0;
    std::string title = currentTitle();
    double tw = 0, th = 0;
    if (titleLabel_) {
        tw = title.empty() ? 0 : std::ceil(titleLabel_->font().widthOfText(title));
        th = title.empty() ? 0 : std::ceil(titleLabel_->font().lineHeight());
    }
    Rect b = bounds();
    // Both fit inside the bounds less the content insets, as the screen draws them: the title
    // gives way first, then the image shrinks (a button narrowed to nothing shows nothing).
    const double roomWide = std::max(0.0, b.width() - contentInsets_.left - contentInsets_.right);
    const double roomHigh = std::max(0.0, b.height() - contentInsets_.top - contentInsets_.bottom);
    iw = std::min(iw, roomWide);
    ih = std::min(ih, roomHigh);
    // Never negative, since iw was already capped at roomWide. Example: room 50 and image 30 leave
    // the title 20 of its 41.
    tw = std::min(tw, roomWide - iw);
    th = std::min(th, roomHigh);
    // Image and title sit side by side in the middle. An edge inset shrinks the rectangle the
    // image (or the title) is centred in, so each moves by half the difference of its opposite
    // insets: a left inset of 166 centres the title in the part right of 166.
    auto shift = [](const EdgeInsets& e) { return Point{(e.left - e.right) / 2, (e.top - e.bottom) / 2}; };
    // Centres the combined width in the full bounds. Example: width 50, title 20, image 30 gives x
    // = 0.
    const double x = (b.width() - tw - iw) / 2;
    const Point image = shift(imageInsets_), text = shift(titleInsets_);
    if (imageView_) imageView_->setFrame(Rect(x + image.x, (b.height() - ih) / 2 + image.y, iw, ih));
    if (titleLabel_) titleLabel_->setFrame(Rect(x + iw + text.x, (b.height() - th) / 2 + text.y, tw, th));
}

std::string Button::dumpLine() const {
    // Appends the current title, the image name (with the tint when the image is a template) and
    // each touch-up-inside action name.
    std::string s = Control::dumpLine() + " \"" + currentTitle() + "\"";
    if (auto img = currentImage())
        s += " image=" + img->name() + (img->isTemplate() ? " template tint=" + tintColor().hexString() : "");
    for (auto& name : actionsForControlEvent(ControlEventTouchUpInside)) s += " -> " + name;
    return s;
}

}  // namespace platform::ui
