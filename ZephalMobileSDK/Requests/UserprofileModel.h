/*
 * Plain holder of a user's profile: an id, name, email and mobile number as optional strings, plus
 * a list of next signers, each with a getter and a setter. initWithDictionary fills the four
 * strings from a reply but not the list.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace zephal {

// The user profile of the service.
class UserprofileModel {
public:
    // Returns a new shared object on every call, so a model built from an earlier reply is never
    // changed by a later one.
    static std::shared_ptr<UserprofileModel> initWithDictionary(const platform::foundation::Value& dictionary);

    // Returned by reference. The list stays empty unless setNextSignersList is called.
    const platform::foundation::Array& nextSignersList() const { return nextSignersList_; }
    void setNextSignersList(platform::foundation::Array v) { nextSignersList_ = std::move(v); }
    const std::optional<std::string>& user_Id() const { return user_Id_; }
    void setUser_Id(std::optional<std::string> v) { user_Id_ = std::move(v); }
    const std::optional<std::string>& user_name() const { return user_name_; }
    void setUser_name(std::optional<std::string> v) { user_name_ = std::move(v); }
    const std::optional<std::string>& user_email() const { return user_email_; }
    void setUser_email(std::optional<std::string> v) { user_email_ = std::move(v); }
    const std::optional<std::string>& user_mobile() const { return user_mobile_; }
    void setUser_mobile(std::optional<std::string> v) { user_mobile_ = std::move(v); }

private:
    platform::foundation::Array nextSignersList_;
    std::optional<std::string> user_Id_;
    std::optional<std::string> user_name_;
    std::optional<std::string> user_email_;
    std::optional<std::string> user_mobile_;
};

}  // namespace zephal
