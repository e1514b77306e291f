/*
 * Implements the legacy alert view. The constructor fixes the button list with the cancel title
 * first. show builds the subviews and registers the view with the shared application, and a click
 * reports to the weak delegate before dismissal removes it again. The visible_ flag gates show,
 * click and dismissal, so each happens once per showing, and the delegate hears
 * clickedButtonAtIndex, then willDismiss, then didDismiss.
 */
#include "platform/ui/AlertView.h"

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

AlertView::AlertView(std::optional<std::string> title, std::optional<std::string> message,
                     const std::shared_ptr<AlertViewDelegate>& delegate, std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : View(Rect(0, 0, 270, 0)), title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
    setAccessibilityViewIsModal(true);
    if (cancelButtonTitle) {
        buttons_.push_back(*cancelButtonTitle);
        // Cancel takes index 0 only when a cancel title is given; otherwise cancelIndex_ stays -1.
        cancelIndex_ = 0;
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(t);
}

long AlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    // Indexes continue after the constructor's buttons, e.g. a cancel plus two others makes the
    // next added button index 3.
    return static_cast<long>(buttons_.size()) - 1;
}

std::optional<std::string> AlertView::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= numberOfButtons()) return std::nullopt;
    return buttons_[static_cast<std::size_t>(index)];
}

long AlertView::firstOtherButtonIndex() const {
    // With a cancel button the first other is index 1; with the cancel button alone there is no
    // other and the result is -1.
    long first = cancelIndex_ == 0 ? 1 : 0;
    return first < numberOfButtons() ? first : -1;
}

void AlertView::build() {
    // Walks a copy because removing a subview changes the list; clearing first lets a later show
    // rebuild without doubling the contents.
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews())) s->removeFromSuperview();
    double width = 270, y = 16;
    auto addLabel = [&](const std::string& text, Font font) {
        auto l = std::make_shared<Label>();
        l->setText(text);
        l->setFont(font);
        l->setNumberOfLines(0);
        // Centred, as the presented alerts' texts are.
        l->setTextAlignment(TextAlignment::Center);
        Size s = l->sizeThatFits({width - 32, 0});
        l->setFrame(Rect(16, y, width - 32, s.height));
        y += s.height + 4;
        addSubview(l);
    };
    if (title_ && !title_->empty()) addLabel(*title_, Font::boldSystemFont(17));
    if (message_ && !message_->empty()) addLabel(*message_, Font::systemFont(13));
    y += 12;
    // Weak so the buttons' blocks do not keep the alert view alive.
    std::weak_ptr<AlertView> weak = sharedAs<AlertView>();
    for (long i = 0; i < numberOfButtons(); ++i) {
        auto b = Button::withType(Button::Type::System);
        b->setFrame(Rect(0, y, width, 44));
        b->setTitle(buttons_[static_cast<std::size_t>(i)], ControlStateNormal);
        b->setTag(i);
        b->addTarget(TargetAction::block("clickButtonAtIndex", [weak, i](const foundation::ObjectRef&) {
                         if (auto a = weak.lock()) a->clickButtonAtIndex(i);
                     }),
                     ControlEventTouchUpInside);
        addSubview(b);
        y += 44;
    }
    Rect screen = Screen::main().bounds();
    // Centred on the main screen, e.g. 270 wide on a 375-wide screen gives x = 52.5.
    setFrame(Rect((screen.width() - width) / 2, (screen.height() - y) / 2, width, y));
    setBackgroundColor(Color::whiteColor());
    layer().cornerRadius = 13;
}

void AlertView::show() {
    // A second show while visible neither rebuilds nor registers again.
    if (visible_) return;
    build();
    visible_ = true;
    auto self = sharedAs<AlertView>();
    if (auto w = Application::shared().keyWindow()) setHostWindow(w);
    Application::shared().addAlertView(self);
}

void AlertView::dismissWithClickedButtonIndex(long index, bool animated) {
    if (!visible_) return;
    // The strong reference keeps the view alive through the delegate calls, even after the
    // application's list lets go of it.
    auto self = sharedAs<AlertView>();
    if (auto d = delegate_.lock()) d->willDismissWithButtonIndex(self, index);
    visible_ = false;
    // Removed by raw pointer, since only this is at hand here.
    Application::shared().removeAlertView(this);
    setHostWindow(nullptr);
    if (auto d = delegate_.lock()) d->didDismissWithButtonIndex(self, index);
}

bool AlertView::clickButtonAtIndex(long index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
    auto self = sharedAs<AlertView>();
    if (auto d = delegate_.lock()) d->clickedButtonAtIndex(self, index);
    dismissWithClickedButtonIndex(index, true);
    return true;
}

bool AlertView::clickButtonWithTitle(const std::string& title) {
    for (long i = 0; i < numberOfButtons(); ++i)
        if (buttons_[static_cast<std::size_t>(i)] == title) return clickButtonAtIndex(i);
    return false;
}

std::string AlertView::dumpLine() const {
    std::string s = "AlertView";
    // A zero tag is left out; an absent title or message prints as empty quotes, and buttons print
    // as index:"title".
    if (tag() != 0) s += " tag=" + std::to_string(tag());
    s += " title=\"" + title_.value_or("") + "\" message=\"" + message_.value_or("") + "\" buttons=[";
    for (std::size_t i = 0; i < buttons_.size(); ++i) s += (i ? ", " : "") + std::to_string(i) + ":\"" + buttons_[i] + "\"";
    return s + "]";
}

}  // namespace platform::ui
