#pragma once

#include <memory>
#include <string>

namespace orvella {

class OVTextField;

// Told of every edit of an OVTextField (and of a clear), with the text after it.
class DelegateOVTextField {
public:
    virtual ~DelegateOVTextField() = default;
    virtual void textFieldDidEditing(const std::shared_ptr<OVTextField>& textField, const std::string& text) = 0;
};

}  // namespace orvella
