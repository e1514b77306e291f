#pragma once

#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace platform::ui {

class TextField;

// The delegate of a text field; every method has a default (allow, do nothing).
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(const std::shared_ptr<TextField>& textField) { return true; }
    virtual void textFieldDidBeginEditing(const std::shared_ptr<TextField>& textField) {}
    virtual bool textFieldShouldEndEditing(const std::shared_ptr<TextField>& textField) { return true; }
    virtual void textFieldDidEndEditing(const std::shared_ptr<TextField>& textField) {}
    // textField:shouldChangeCharactersInRange:replacementString: — the range is in UTF-16
    // units of the current text; returning false refuses the edit.
    virtual bool shouldChangeCharactersInRange(const std::shared_ptr<TextField>& textField, Range range,
                                               const std::string& replacement) {
        return true;
    }
    virtual bool textFieldShouldClear(const std::shared_ptr<TextField>& textField) { return true; }
    virtual bool textFieldShouldReturn(const std::shared_ptr<TextField>& textField) { return true; }
};

}  // namespace platform::ui
