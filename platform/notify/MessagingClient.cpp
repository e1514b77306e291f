#include "platform/notify/MessagingClient.h"

#include <random>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SharedState.h"
#include "platform/notify/AppConfiguration.h"

namespace platform::notify {

using foundation::DispatchQueue;

namespace {
std::string newToken() {
    static const char* hex = "0123456789abcdef";
    std::random_device device;
    std::string token(64, '0');
    for (char& c : token) c = hex[device() & 0xF];
    return token;
}
}  // namespace

MessagingClient& MessagingClient::messaging() {
    static MessagingClient* instance = [] {
        auto* client = new MessagingClient();
        foundation::SharedState::registerReset("platform.notify.MessagingClient", [client] { client->reset(); });
        return client;
    }();
    return *instance;
}

void MessagingClient::setDelegate(std::weak_ptr<MessagingClientDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<MessagingClientDelegate> MessagingClient::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void MessagingClient::setDeviceToken(foundation::Bytes deviceToken) {
    bool issue;
    {
        std::lock_guard lock(mutex_);
        deviceToken_ = std::move(deviceToken);
        issue = !token_;
    }
    if (issue) issueToken(std::nullopt);
}

std::optional<foundation::Bytes> MessagingClient::deviceToken() const {
    std::lock_guard lock(mutex_);
    return deviceToken_;
}

std::optional<std::string> MessagingClient::registrationToken() const {
    std::lock_guard lock(mutex_);
    return token_;
}

void MessagingClient::issueToken(std::optional<std::string> token) {
    if (!AppConfiguration::hasDefaultConfiguration()) return;
    std::string issued = token ? *token : newToken();
    {
        std::lock_guard lock(mutex_);
        token_ = issued;
    }
    DispatchQueue::main().async([this, issued] {
        if (auto d = delegate()) d->didReceiveRegistrationToken(*this, issued);
    });
}

void MessagingClient::deleteTokenWithCompletion(std::function<void(std::optional<std::string>)> completion) {
    std::optional<std::string> error;
    bool reissue;
    {
        std::lock_guard lock(mutex_);
        error = deleteError_;
        if (!error) token_.reset();
        reissue = reissue_ && !error && deviceToken_.has_value();
    }
    DispatchQueue::main().async([this, completion = std::move(completion), error, reissue] {
        if (completion) completion(error);
        if (reissue) issueToken(std::nullopt);
    });
}

void MessagingClient::setDeleteTokenError(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    deleteError_ = std::move(error);
}

void MessagingClient::setReissueTokenAfterDelete(bool reissue) {
    std::lock_guard lock(mutex_);
    reissue_ = reissue;
}

void MessagingClient::refreshToken(std::optional<std::string> token) { issueToken(std::move(token)); }

void MessagingClient::reset() {
    std::lock_guard lock(mutex_);
    delegate_.reset();
    deviceToken_.reset();
    token_.reset();
    deleteError_.reset();
    reissue_ = true;
}

}  // namespace platform::notify
