/*
 * Builds the display's options from the shared process settings: fromSettings starts from the
 * struct's defaults and replaces a member only when its SettingMember entry takes the value found
 * at its path, so an absent or unsuitable setting leaves the default.
 */
#include "platform/display/DisplayOptions.h"

namespace platform::display {

using foundation::Settings;

namespace {
// The member's value when it is given and in its range, else the default.
double number(const DisplayOptions::Member& member, double fallback) {
    auto v = Settings::shared().get(std::string(member.path));
    return member.takes(v) ? v.doubleValue() : fallback;
}

bool flag(const DisplayOptions::Member& member, bool fallback) {
    auto v = Settings::shared().get(std::string(member.path));
    return member.takes(v) ? v.boolValue() : fallback;
}
}  // namespace

DisplayOptions DisplayOptions::fromSettings() {
    DisplayOptions o;
    // The port goes through the same double reading as the others and is narrowed to int
    // afterwards.
    o.port = static_cast<int>(number(kPort, o.port));
    o.refreshInterval = number(kRefreshInterval, o.refreshInterval);
    o.inputWait = number(kInputWait, o.inputWait);
    o.headerDeadline = number(kHeaderDeadline, o.headerDeadline);
    o.idleTimeout = number(kIdleTimeout, o.idleTimeout);
    o.answerDelay = number(kAnswerDelay, o.answerDelay);
    o.promptOnPage = flag(kPrompt, o.promptOnPage);
    o.cameraOnPage = flag(kCamera, o.cameraOnPage);
    return o;
}

}  // namespace platform::display
