#pragma once

#include "platform/foundation/Settings.h"

namespace platform::display {

// How the display runs. fromSettings() reads the "display" section of the process settings
// (platform/foundation/Settings.h); a missing member, or one outside what its entry below
// takes, keeps the default below (a program checks them at its start, with these entries):
//   display.port              TCP port on 127.0.0.1; 0 picks a free one (Display::port() tells)
//   display.refresh_interval  seconds between two looks at the view tree (each a turn of the
//                             main queue, behind the work queued before it)
//   display.input_wait        seconds an input waits for the main thread before the page is
//                             told it was queued (the main thread is busy)
//   display.header_deadline   seconds from a request's first byte to the end of its head
//   display.idle_timeout      seconds a connection may wait without starting a request
//   display.answer_delay      seconds an alert, a sheet or the key prompt must have been shown
//                             before a tap answers it (the double-tap interval: the second
//                             tap of a double tap on what brought it up never answers it)
//   display.prompt            whether local-authentication prompts appear on the page
//   display.camera            whether the page's pictures stand in for the camera
struct DisplayOptions {
    static constexpr int kDefaultPort = 8700;

    int port = kDefaultPort;
    double refreshInterval = 0.05;
    double inputWait = 2.0;
    double headerDeadline = 5.0;
    double idleTimeout = 30.0;
    double answerDelay = 0.5;
    bool promptOnPage = true;
    bool cameraOnPage = true;

    static DisplayOptions fromSettings();

    // The members fromSettings() reads, with what each takes.
    using Member = foundation::SettingMember;
    using Kind = foundation::SettingKind;
    static constexpr Member kPort{"display.port", Kind::WholeNumber, 0, 65535};
    static constexpr Member kRefreshInterval{"display.refresh_interval", Kind::Number, 0.01, 10};
    static constexpr Member kInputWait{"display.input_wait", Kind::Number, 0, 60};
    static constexpr Member kHeaderDeadline{"display.header_deadline", Kind::Number, 0.05, 60};
    static constexpr Member kIdleTimeout{"display.idle_timeout", Kind::Number, 0.05, 3600};
    static constexpr Member kAnswerDelay{"display.answer_delay", Kind::Number, 0, 10};
    static constexpr Member kPrompt{"display.prompt", Kind::Flag};
    static constexpr Member kCamera{"display.camera", Kind::Flag};
};

}  // namespace platform::display
