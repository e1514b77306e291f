#pragma once

namespace zephal {

// What the session object asks of a screen without knowing the screens: whether it is the
// SDK's entry screen, the mark of where the SDK's part of a navigation stack begins. Every SDK
// screen has it through ZephalBaseViewController.
class ZephalSDKScreen {
public:
    virtual ~ZephalSDKScreen() = default;
    virtual bool isZephalSDKMainViewController() const { return false; }
};

}  // namespace zephal
