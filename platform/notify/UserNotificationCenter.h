#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::testing {
struct StandIns;
}  // namespace platform::testing

namespace platform::notify {

// Authorisation options (the platform's raw values: badge 1, sound 2, alert 4).
using AuthorizationOptions = std::uint32_t;
inline constexpr AuthorizationOptions kAuthorizationOptionBadge = 1u << 0;
inline constexpr AuthorizationOptions kAuthorizationOptionSound = 1u << 1;
inline constexpr AuthorizationOptions kAuthorizationOptionAlert = 1u << 2;

// How a notification that arrives in the foreground is presented (same raw values).
using PresentationOptions = std::uint32_t;
inline constexpr PresentationOptions kPresentationOptionBadge = 1u << 0;
inline constexpr PresentationOptions kPresentationOptionSound = 1u << 1;
inline constexpr PresentationOptions kPresentationOptionAlert = 1u << 2;

// A delivered notification: its identifier, title, body and the push payload.
class UserNotification : public foundation::Object {
public:
    UserNotification(std::string identifier, std::string title, std::string body, foundation::Value userInfo = {})
        : identifier_(std::move(identifier)), title_(std::move(title)), body_(std::move(body)),
          userInfo_(std::move(userInfo)) {}
    std::string className() const override { return "UserNotification"; }
    const std::string& identifier() const { return identifier_; }
    const std::string& title() const { return title_; }
    const std::string& body() const { return body_; }
    const foundation::Value& userInfo() const { return userInfo_; }

private:
    std::string identifier_, title_, body_;
    foundation::Value userInfo_;
};

// The user's answer to a notification (a tap gives kDefaultActionIdentifier).
class UserNotificationResponse : public foundation::Object {
public:
    static inline const std::string kDefaultActionIdentifier = "default-action";
    static inline const std::string kDismissActionIdentifier = "dismiss-action";

    explicit UserNotificationResponse(std::shared_ptr<UserNotification> notification,
                                      std::string actionIdentifier = kDefaultActionIdentifier)
        : notification_(std::move(notification)), actionIdentifier_(std::move(actionIdentifier)) {}
    std::string className() const override { return "UserNotificationResponse"; }
    const std::shared_ptr<UserNotification>& notification() const { return notification_; }
    const std::string& actionIdentifier() const { return actionIdentifier_; }

private:
    std::shared_ptr<UserNotification> notification_;
    std::string actionIdentifier_;
};

class UserNotificationCenter;

// The receiver of foreground notifications and of the user's responses. Both operations have
// defaults that answer at once (no presentation; completion called).
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    virtual void willPresentNotification(UserNotificationCenter& center, std::shared_ptr<UserNotification> notification,
                                         std::function<void(PresentationOptions)> completionHandler) {
        completionHandler(0);
    }
    virtual void didReceiveNotificationResponse(UserNotificationCenter& center,
                                                std::shared_ptr<UserNotificationResponse> response,
                                                std::function<void()> completionHandler) {
        completionHandler();
    }
};

// The user-notification centre: its delegate, the authorisation request, and the delivered
// notifications. Notifications reach it through present() (a notification that arrives while
// the app is in the foreground) and respond() (the user tapped one); tests and the push
// transport call them. Delegate calls and completions run on the main queue.
class UserNotificationCenter {
public:
    static UserNotificationCenter& currentNotificationCenter();

    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate);
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const;

    // Asks for authorisation; the completion runs on the main queue with the user's decision
    // (setAuthorizationDecision; granted unless set otherwise) and an error text, absent here.
    void requestAuthorizationWithOptions(AuthorizationOptions options,
                                         std::function<void(bool granted, std::optional<std::string> error)> completion);
    // Every options value asked for so far, in order.
    std::vector<AuthorizationOptions> requestedAuthorizationOptions() const;
    void setAuthorizationDecision(bool granted);
    bool isAuthorized() const;

    // A notification arriving in the foreground: the delegate's will-present runs on the main
    // queue; the options it completes with are recorded (lastPresentationOptions), and a
    // notification presented with any option joins the delivered list (bounded, below). Without
    // a delegate the notification is not presented.
    void present(std::shared_ptr<UserNotification> notification);
    std::optional<PresentationOptions> lastPresentationOptions() const;

    // The user tapped a notification: the delegate's did-receive runs on the main queue. Its
    // completion handler takes effect once; later calls are counted and ignored.
    void respond(std::shared_ptr<UserNotificationResponse> response);
    // How often the completion handlers of did-receive were called (all responses together),
    // and how many of those calls came after the first for the same response.
    int responseCompletionCount() const;
    int responseCompletionRepeatCount() const;

    // Notifications that were presented or added and not removed: the newest 64 of them (the
    // setting "notify.max_delivered_notifications"), oldest first; an older one leaves the list
    // as a newer one joins it.
    void addDeliveredNotification(std::shared_ptr<UserNotification> notification);
    std::vector<std::shared_ptr<UserNotification>> deliveredNotifications() const;
    void removeAllDeliveredNotifications();

private:
    // The test support returns the stand-in to a process that has just started.
    friend struct platform::testing::StandIns;

    UserNotificationCenter() = default;
    // Adds to the delivered list and drops what the bound leaves out (mutex_ held).
    void keepDeliveredLocked(std::shared_ptr<UserNotification> notification);
    mutable std::mutex mutex_;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    std::vector<AuthorizationOptions> requested_;
    bool decision_ = true;
    bool authorized_ = false;
    std::optional<PresentationOptions> lastPresentation_;
    int completions_ = 0;
    int repeatedCompletions_ = 0;
    std::vector<std::shared_ptr<UserNotification>> delivered_;
};

}  // namespace platform::notify
