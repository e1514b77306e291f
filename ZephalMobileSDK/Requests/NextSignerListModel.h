/*
 * Holds one next signer's e-mail address and name, both optional.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace zephal {

// One next signer of a document package.
class NextSignerListModel {
public:
    // Never returns null. Each element of a package's next_signer_email array is passed through
    // here.
    static std::shared_ptr<NextSignerListModel> initWithDictionary(const platform::foundation::Value& dictionary);

    // Absent when the dictionary had no user_email.
    const std::optional<std::string>& userEmail() const { return userEmail_; }
    void setUserEmail(std::optional<std::string> v) { userEmail_ = std::move(v); }
    const std::optional<std::string>& userName() const { return userName_; }
    void setUserName(std::optional<std::string> v) { userName_ = std::move(v); }

private:
    std::optional<std::string> userEmail_;
    std::optional<std::string> userName_;
};

}  // namespace zephal
