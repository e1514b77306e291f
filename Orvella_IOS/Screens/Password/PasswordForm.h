#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Orvella_IOS/Screens/Kit/DelegateOVViewTextField.h"
#include "Orvella_IOS/Screens/Kit/OVButton.h"
#include "Orvella_IOS/Screens/Kit/OVViewTextField.h"
#include "Orvella_IOS/Services/API/ChangePasswordAPIBody.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TargetAction.h"

namespace orvella {

// What the forgotten-password and password-change forms share: their fields, title and confirm
// button, and the checks of a new password with their messages.
class PasswordForm {
public:
    static constexpr std::int64_t kMaxLength = 200;
    static constexpr const char* kRuleMessage = "Mật khẩu phải thỏa mãn 8 ký tự, có số, ký tự đặt biệt chữ hoa";
    static constexpr const char* kMismatchMessage = "Mật khẩu mới và xác nhận mật khẩu không trùng nhau";
    static constexpr const char* kSameAsOldMessage = "Mật khẩu mới và mật khẩu cũ không được trùng nhau";
    static constexpr const char* kSuccessMessage = "Đặt lại mật khẩu thành công!";
    // How long the success toast shows before the screen moves on.
    static constexpr double kSuccessDelay = 5.0;

    enum class Entry {
        Text,      // plain text
        Password,  // secure entry with the show/hide button
        Code,      // number pad
    };
    // Delegate, title and placeholder (the same text), a maximum of 200 characters, and the entry.
    static void setUpField(OVViewTextField* field, const std::shared_ptr<DelegateOVViewTextField>& delegate,
                           const std::string& title, Entry entry);
    // The screen's title: red, "FS-Magistral-Bold" at 18 points.
    static void setUpTitle(platform::ui::Label* label, const std::string& text);
    // The title in "FS-Magistral-Bold" at 16 points, white when enabled and grey when disabled;
    // starts disabled.
    static void setUpConfirmButton(OVButton* button, const std::string& title);
    // The same, with the button's taps going to `screen`'s `onTap` ("handleTapConfirmButton").
    template <class Screen>
    static void setUpConfirmButton(OVButton* button, const std::string& title, const std::shared_ptr<Screen>& screen,
                                   void (Screen::*onTap)(platform::foundation::ObjectRef)) {
        if (!button) return;
        setUpConfirmButton(button, title);
        button->addTarget(screen, "handleTapConfirmButton", onTap, platform::ui::ControlEventTouchUpInside);
    }
    // Red and enabled, or light grey and disabled.
    static void setConfirmButtonEnabled(OVButton* button, bool enabled);

    // The first check a new password fails, as the toast to show: the password rule, then the
    // repeat, then (when asked) the old password; none when it passes them all.
    static std::optional<std::string> checkNewPassword(const ChangePasswordAPIBody& data, bool compareWithOld);

    // Once the success toast has shown for `kSuccessDelay`, `next` moves the screen on, unless
    // the screen is gone by then.
    template <class Screen>
    static void moveOnAfterSuccess(const std::shared_ptr<Screen>& screen, std::function<void(Screen&)> next) {
        std::weak_ptr<Screen> weak = screen;
        platform::foundation::Timer::scheduledTimer(kSuccessDelay, false,
                                                    [weak, next = std::move(next)](platform::foundation::Timer& timer) {
                                                        timer.invalidate();
                                                        if (auto living = weak.lock()) next(*living);
                                                    });
    }
};

}  // namespace orvella
