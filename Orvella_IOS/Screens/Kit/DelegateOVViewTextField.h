#pragma once

#include <memory>
#include <string>

namespace orvella {

class OVViewTextField;

// Told of every edit of an OVViewTextField, with its text after the change ("" when none).
class DelegateOVViewTextField {
public:
    virtual ~DelegateOVViewTextField() = default;
    virtual void textFieldDidEditing(const std::shared_ptr<OVViewTextField>& view, const std::string& text) = 0;
};

}  // namespace orvella
