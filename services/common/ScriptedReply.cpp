/*
 * Builds scripted replies, either in code through the named constructors or from an administration
 * call's JSON members. Each constructor starts from of(), which sets only kind and times, then
 * fills the fields its kind uses; the other fields keep their defaults.
 */
#include "services/common/ScriptedReply.h"

#include "services/common/JsonMembers.h"

namespace services::common {

namespace {

ScriptedReply of(ScriptedReply::Kind kind, int times) {
    ScriptedReply r;
    r.kind = kind;
    r.times = times;
    return r;
}

}  // namespace

ScriptedReply ScriptedReply::withStatus(int status, std::string body, std::string contentType, int times) {
    ScriptedReply r = of(Kind::Status, times);
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

ScriptedReply ScriptedReply::empty(int times) { return withStatus(200, "", "", times); }

ScriptedReply ScriptedReply::notJson(int times) {
    return withStatus(200, "<html><body>Service temporarily unavailable</body></html>", "text/html", times);
}

ScriptedReply ScriptedReply::drop(int times) { return of(Kind::Drop, times); }
ScriptedReply ScriptedReply::hold(int times) { return of(Kind::Hold, times); }

ScriptedReply ScriptedReply::delay(double seconds, int times) {
    ScriptedReply r = of(Kind::Delay, times);
    r.delaySeconds = seconds;
    return r;
}

ScriptedReply ScriptedReply::handled(int status, std::string body, int times) {
    ScriptedReply r = of(Kind::Handled, times);
    r.status = status;
    r.body = std::move(body);
    return r;
}

std::optional<ScriptedReply> ScriptedReply::fromMembers(JsonMembers& body) {
    const std::string kind = body.text("kind");
    // times is 1 when absent and is read within -1000000 to 1000000; zero or less keeps the script
    // until the scripts are cleared.
    const auto times = static_cast<int>(body.whole("times", 1, -1000000, 1000000));
    // The default status depends on the kind: 500 for status and 200 for handled, read within 100
    // to 599.
    auto status = [&](std::int64_t fallback) { return static_cast<int>(body.whole("status", fallback, 100, 599)); };
    std::optional<ScriptedReply> r;
    if (kind == "status")
        r = withStatus(status(500), body.text("body"), body.text("content_type", "application/json"), times);
    else if (kind == "empty") r = empty(times);
    else if (kind == "not_json") r = notJson(times);
    else if (kind == "drop") r = drop(times);
    else if (kind == "delay") r = delay(body.number("seconds", 1.0, 0, 30), times);
    else if (kind == "handled") r = handled(status(200), body.text("body"), times);
    else if (body.ok()) body.problem("Unknown kind");
    // Any problem, including one from a member read for a known kind, yields no reply even though
    // r was built.
    if (!body.ok()) return std::nullopt;
    return r;
}

}  // namespace services::common
