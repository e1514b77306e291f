#pragma once

#include <memory>

#include "platform/ui/Button.h"

namespace zephal {

// What a screen that shows a CustomAlertview implements: the alert's OK action, which reads
// the alert tag from the OK button (the sender).
class CustomAlertviewActionTarget {
public:
    virtual ~CustomAlertviewActionTarget() = default;
    virtual void customAlertOkButtonAction(std::shared_ptr<platform::ui::Button> sender) = 0;
};

}  // namespace zephal
