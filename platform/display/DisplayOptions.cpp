#include "platform/display/DisplayOptions.h"

#include <cmath>

#include "platform/foundation/Settings.h"

namespace platform::display {

using foundation::Settings;
using foundation::Value;

namespace {
double seconds(const Value& v, double fallback, double min, double max) {
    if (v.kind() != Value::Kind::Int && v.kind() != Value::Kind::Double) return fallback;
    double s = v.doubleValue();
    return std::isfinite(s) && s >= min && s <= max ? s : fallback;
}

bool flag(const Value& v, bool fallback) { return v.kind() == Value::Kind::Bool ? v.boolValue() : fallback; }
}  // namespace

DisplayOptions DisplayOptions::fromSettings() {
    auto& settings = Settings::shared();
    DisplayOptions o;
    Value port = settings.get("display.port");
    if (port.kind() == Value::Kind::Int && port.integerValue() >= 0 && port.integerValue() <= 65535)
        o.port = static_cast<int>(port.integerValue());
    o.refreshInterval = seconds(settings.get("display.refresh_interval"), o.refreshInterval, 0.01, 10);
    o.inputWait = seconds(settings.get("display.input_wait"), o.inputWait, 0, 60);
    o.headerDeadline = seconds(settings.get("display.header_deadline"), o.headerDeadline, 0.05, 60);
    o.idleTimeout = seconds(settings.get("display.idle_timeout"), o.idleTimeout, 0.05, 3600);
    o.answerDelay = seconds(settings.get("display.answer_delay"), o.answerDelay, 0, 10);
    o.promptOnPage = flag(settings.get("display.prompt"), o.promptOnPage);
    o.cameraOnPage = flag(settings.get("display.camera"), o.cameraOnPage);
    return o;
}

}  // namespace platform::display
