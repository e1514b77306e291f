/*
 * Holds one alert button's title, style, optional handler and enabled flag. make builds an action
 * by moving the title and handler in, and the enabled flag starts true until setEnabled changes
 * it.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::ui {

// A button of an alert controller: title, style and handler (run with the action after the
// alert is dismissed).
class AlertAction : public foundation::Object {
public:
    enum class Style { Default, Cancel, Destructive };
    using Handler = std::function<void(const std::shared_ptr<AlertAction>&)>;

    static std::shared_ptr<AlertAction> make(std::string title, Style style, Handler handler = {}) {
        auto a = std::make_shared<AlertAction>();
        a->title_ = std::move(title);
        a->style_ = style;
        a->handler_ = std::move(handler);
        return a;
    }
    std::string className() const override { return "AlertAction"; }

    const std::string& title() const { return title_; }
    Style style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    // False for an action made without a handler, because the default Handler is an empty
    // std::function.
    bool hasHandler() const { return static_cast<bool>(handler_); }
    const Handler& handler() const { return handler_; }

private:
    std::string title_;
    Style style_ = Style::Default;
    Handler handler_;
    // The controller refuses to choose a disabled action, and its button is drawn disabled.
    bool enabled_ = true;
};

}  // namespace platform::ui
