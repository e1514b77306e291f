#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AlertAction.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class Button;

// An alert or action sheet, presented like any controller. Presenting or dismissing it leaves
// the presenter's appearance alone. Its view shows the title, the message and one button per
// action (tapping a button chooses the action).
class AlertController : public ViewController {
public:
    enum class Style { ActionSheet, Alert };

    static std::shared_ptr<AlertController> make(std::optional<std::string> title, std::optional<std::string> message,
                                                 Style style);
    AlertController(std::optional<std::string> title, std::optional<std::string> message, Style style);
    std::string className() const override { return "AlertController"; }

    const std::optional<std::string>& alertTitle() const { return title_; }
    void setAlertTitle(std::optional<std::string> t) { title_ = std::move(t); }
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> m) { message_ = std::move(m); }
    Style preferredStyle() const { return style_; }

    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    std::vector<std::string> actionTitles() const;
    std::shared_ptr<AlertAction> preferredAction() const { return preferred_; }
    void setPreferredAction(const std::shared_ptr<AlertAction>& a) { preferred_ = a; }
    // The popover anchor of an action sheet (nullptr for an alert).
    std::shared_ptr<PopoverPresentationController> popoverPresentationController();

    // The user taps the action with this title: the alert is dismissed, then the handler
    // runs. False when there is no enabled action with the title.
    bool chooseAction(const std::string& title);
    bool chooseActionAtIndex(std::size_t index);

    void loadView() override;

private:
    std::optional<std::string> title_, message_;
    Style style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::shared_ptr<AlertAction> preferred_;
    std::shared_ptr<PopoverPresentationController> popover_;
    bool choosing_ = false;
};

}  // namespace platform::ui
