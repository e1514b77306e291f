/*
 * Builds and drives an alert or action sheet controller. Actions are collected with addAction.
 * loadView lays out a dimmed full-screen root holding a card with the title, the message and one
 * button per action, and each button's tap calls chooseActionAtIndex through a weak reference.
 * Choosing dismisses the controller first and runs the action's handler afterwards. The popover
 * controller exists only for action sheets and is made on first request.
 */
#include "platform/ui/AlertController.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

std::shared_ptr<AlertController> AlertController::make(std::optional<std::string> title,
                                                       std::optional<std::string> message, Style style) {
    return std::make_shared<AlertController>(std::move(title), std::move(message), style);
}

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message, Style style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {
    setModalPresentationStyle(ModalPresentationStyle::Custom);
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
    // Null actions are dropped, so actionTitles and loadView can use every stored action without
    // checks.
    if (action) actions_.push_back(action);
}

std::vector<std::string> AlertController::actionTitles() const {
    std::vector<std::string> out;
    for (auto& a : actions_) out.push_back(a->title());
    return out;
}

std::shared_ptr<PopoverPresentationController> AlertController::popoverPresentationController() {
    if (style_ != Style::ActionSheet) return nullptr;
    // Made once and kept, so repeated calls return the same popover controller.
    if (!popover_) popover_ = std::make_shared<PopoverPresentationController>();
    return popover_;
}

bool AlertController::chooseActionAtIndex(std::size_t index) {
    // choosing_ refuses a nested choice made while the dismissal below is running.
    if (index >= actions_.size() || choosing_) return false;
    auto action = actions_[index];
    if (!action->isEnabled()) return false;
    // The strong reference keeps the controller alive through the dismissal, even if that drops
    // its last other owner.
    auto self = sharedAs<AlertController>();
    choosing_ = true;
    dismissViewControllerAnimated(true);
    choosing_ = false;
    // The handler runs after dismissal and after choosing_ is cleared, so it may present another
    // alert or choose again.
    if (action->handler()) action->handler()(action);
    return true;
}

bool AlertController::chooseAction(const std::string& title) {
    // The first enabled action with the title is chosen; a disabled action with the same title
    // earlier in the list is skipped.
    for (std::size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i]->title() == title && actions_[i]->isEnabled()) return chooseActionAtIndex(i);
    return false;
}

void AlertController::loadView() {
    Rect screen = Screen::main().bounds();
    auto root = std::make_shared<View>(screen);
    root->setBackgroundColor(Color::black().withAlpha(0.4));
    root->setAccessibilityViewIsModal(true);
    setView(root);
    // Alerts are 270 points wide; sheets span the screen less 8 points on each side, e.g. 359 on a
    // 375-wide screen.
    double width = style_ == Style::Alert ? 270 : screen.width() - 16;
    auto card = std::make_shared<View>(Rect(0, 0, width, 0));
    card->setBackgroundColor(Color::whiteColor());
    card->layer().cornerRadius = 13;
    double y = 16;
    auto addLabel = [&](const std::string& text, Font font) {
        auto l = std::make_shared<Label>(Rect(16, y, width - 32, font.lineHeight()));
        l->setText(text);
        l->setFont(font);
        l->setNumberOfLines(0);
        l->setTextAlignment(TextAlignment::Center);
        // Measured with zero height so the label's height follows its wrapped text; y then moves
        // down by that height plus 4.
        Size s = l->sizeThatFits({width - 32, 0});
        l->setFrame(Rect(16, y, width - 32, s.height));
        y += s.height + 4;
        card->addSubview(l);
    };
    if (title_ && !title_->empty()) addLabel(*title_, Font::boldSystemFont(17));
    if (message_ && !message_->empty()) addLabel(*message_, Font::systemFont(13));
    y += 12;
    // Weak so the buttons' blocks do not keep the controller alive.
    std::weak_ptr<AlertController> weak = sharedAs<AlertController>();
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        auto b = Button::withType(Button::Type::System);
        b->setFrame(Rect(0, y, width, 44));
        b->setTitle(actions_[i]->title(), ControlStateNormal);
        if (actions_[i]->style() == AlertAction::Style::Destructive) b->setTitleColor(Color::redColor(), ControlStateNormal);
        b->setEnabled(actions_[i]->isEnabled());
        b->setTag(static_cast<long>(i));
        b->addTarget(TargetAction::block("chooseAction", [weak, i](const foundation::ObjectRef&) {
                         if (auto a = weak.lock()) a->chooseActionAtIndex(i);
                     }),
                     ControlEventTouchUpInside);
        card->addSubview(b);
        y += 44;
    }
    // An alert is centred vertically; a sheet sits 34 points above the bottom, e.g. card height
    // 200 on an 812-high screen puts its top at 578.
    card->setFrame(Rect((screen.width() - width) / 2,
                        style_ == Style::Alert ? (screen.height() - y) / 2 : screen.height() - y - 34, width, y));
    root->addSubview(card);
}

}  // namespace platform::ui
