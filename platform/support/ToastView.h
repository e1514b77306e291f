#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Timer.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace platform::support {

// A short self-dismissing message. It is asked of a view and placed on the application's last
// window (on the view itself when there is no window), centred horizontally on the view and
// near the view's bottom (or top, or centre), so that it stays visible when the screen that
// asked for it closes. One toast shows at a time: the next one replaces it at once. It goes
// away after its duration, measured on the injectable clock. Main thread only.
class ToastView : public ui::View {
public:
    enum class Position { Top, Center, Bottom };

    static constexpr double kDefaultDuration = 3.0;
    static constexpr double kFadeDuration = 0.2;
    static constexpr double kMargin = 10.0;       // distance from the view's edge
    static constexpr double kPadding = 10.0;      // around the message
    static constexpr double kMaxWidthRatio = 0.8; // of the view's width

    // Shows the message for the view; returns the toast (null when the view is null).
    static std::shared_ptr<ToastView> show(const std::string& message, const std::shared_ptr<ui::View>& view,
                                                double duration = kDefaultDuration, Position position = Position::Bottom);
    // The toast on screen, or null.
    static std::shared_ptr<ToastView> currentToast();
    // Takes the current toast away at once.
    static void hideCurrentToast();

    explicit ToastView(std::string message);
    std::string className() const override { return "ToastView"; }
    std::string dumpLine() const override;

    const std::string& message() const { return message_; }
    double duration() const { return duration_; }
    Position position() const { return position_; }
    bool isShowing() const { return showing_; }
    const std::shared_ptr<ui::Label>& messageLabel() const { return label_; }

private:
    void place(const std::shared_ptr<ui::View>& view, double duration, Position position);
    void dismiss();

    std::string message_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<foundation::Timer> timer_;
    double duration_ = kDefaultDuration;
    Position position_ = Position::Bottom;
    bool showing_ = false;
};

}  // namespace platform::support
