#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/View.h"

namespace platform::ui {

// The legacy alert view: title, message, a cancel button (index 0 when given) and other
// buttons (the following indexes), a tag and a weak delegate. show() puts it on screen (the
// application's visible alert views); a click tells the delegate clickedButtonAtIndex, then
// dismisses it. It never touches any controller's life cycle.
class AlertView : public View {
public:
    AlertView(std::optional<std::string> title, std::optional<std::string> message,
              const std::shared_ptr<AlertViewDelegate>& delegate, std::optional<std::string> cancelButtonTitle,
              std::vector<std::string> otherButtonTitles);
    std::string className() const override { return "AlertView"; }

    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& message() const { return message_; }
    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<AlertViewDelegate>& d) { delegate_ = d; }

    // Adds a button; returns its index.
    long addButtonWithTitle(const std::string& title);
    long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
    // The title at the index; absent when out of range.
    std::optional<std::string> buttonTitleAtIndex(long index) const;
    long cancelButtonIndex() const { return cancelIndex_; }
    long firstOtherButtonIndex() const;
    bool isVisible() const { return visible_; }

    void show();
    // Takes the alert off screen, telling the delegate will/did dismiss with the index.
    void dismissWithClickedButtonIndex(long index, bool animated);
    // The user clicks the button: clickedButtonAtIndex, then dismissal. False when the alert
    // is not shown or the index is out of range.
    bool clickButtonAtIndex(long index);
    bool clickButtonWithTitle(const std::string& title);

    std::string dumpLine() const override;

private:
    void build();
    std::optional<std::string> title_, message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    long cancelIndex_ = -1;
    bool visible_ = false;
};

}  // namespace platform::ui
