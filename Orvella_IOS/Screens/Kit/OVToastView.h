#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace orvella {

// A short message on a dark rounded plate; its size follows from the text.
class OVToastView : public platform::ui::View {
public:
    static constexpr double kVerticalPadding = 6;
    static constexpr double kHorizontalPadding = 10;

    static std::shared_ptr<OVToastView> make();
    using View::View;
    std::string className() const override { return "OVToastView"; }

    const std::shared_ptr<platform::ui::Label>& messageLabel() const { return messageLabel_; }
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message) { message_ = std::move(message); }

    // The plate's size for a width at most maxWidth: the label's text (wrapped into lines) plus
    // the padding.
    platform::ui::Size fittingSize(double maxWidth) const;
    void layoutSubviews() override;

private:
    void commonInit();
    std::shared_ptr<platform::ui::Label> messageLabel_;
    std::optional<std::string> message_;
};

}  // namespace orvella
