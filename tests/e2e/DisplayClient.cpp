/*
 * Drives the display's HTTP interface from a test, with every request sent through send(), which
 * pumps the FreshEnvironment until a reply comes. state() fetches the JSON at "state", and the
 * readers (texts, shows, find, findImage, prompt) walk its "view" tree, turning each
 * parent-relative frame into window coordinates. The actions (tap, tapImage, type, alertButton,
 * answerPrompt) post JSON through post(). Every call except type() goes through afterReading(),
 * which resends while the display answers with a refusal of "early". Failures come back as an
 * empty object or as {"landed": false, "reason": ...} rather than as exceptions.
 */
#include "DisplayClient.h"

#include <chrono>
#include <thread>

#include "platform/net/HTTPClient.h"

namespace orvella::testing {

using json = nlohmann::json;

namespace {
// The reply lives in a shared_ptr that the callback copies, so a reply arriving after pump gives
// up at its bound of 30 still writes to live memory; in that case this returns an empty optional.
std::optional<platform::net::HTTPResponse> send(FreshEnvironment& env, platform::net::HTTPRequest request) {
    auto reply = std::make_shared<std::optional<platform::net::HTTPResponse>>();
    platform::net::HTTPClient::shared().send(std::move(request), [reply](const platform::net::HTTPResponse& r) { *reply = r; });
    env.pump([&] { return reply->has_value(); }, 30);
    return *reply;
}

// What a view shows as text, if anything.
std::optional<std::string> shownText(const json& v) {
    // Label is checked before button, and within each part text before title; an empty string
    // counts as nothing shown. A field falls back to its placeholder, which is accepted even when
    // empty.
    for (const char* part : {"label", "button"}) {
        if (!v.contains(part)) continue;
        const json& p = v[part];
        if (p.contains("text") && p["text"].is_string() && !p["text"].get<std::string>().empty()) return p["text"];
        if (p.contains("title") && p["title"].is_string() && !p["title"].get<std::string>().empty()) return p["title"];
    }
    if (v.contains("field") && v["field"].contains("placeholder") && v["field"]["placeholder"].is_string())
        return v["field"]["placeholder"];
    return std::nullopt;
}

// Frames are relative to the parent, so the origin accumulates down the tree. A window child at
// [0,64,…] holding a label at [16,96,…] gives the label (16,160). Visits are pre-order, a parent
// before its children, so later visits are drawn above earlier ones.
void walk(const json& v, double x, double y, const std::function<void(const json&, double, double)>& visit) {
    double vx = x, vy = y;
    if (v.contains("frame") && v["frame"].is_array() && v["frame"].size() == 4) {
        vx += v["frame"][0].get<double>();
        vy += v["frame"][1].get<double>();
    }
    visit(v, vx, vy);
    if (v.contains("children"))
        for (const auto& c : v["children"]) walk(c, vx, vy, visit);
}
}  // namespace

json DisplayClient::state() {
    platform::net::HTTPRequest request;
    request.method = "GET";
    request.url = url_ + "state";
    auto reply = send(env_, request);
    // A failed, non-200 or unparsable reply becomes an empty object, which makes every caller's
    // contains("view") check fail.
    if (!reply || reply->statusCode != 200) return json::object();
    json parsed = json::parse(reply->bodyText(), nullptr, false);
    return parsed.is_discarded() ? json::object() : parsed;
}

std::vector<std::string> DisplayClient::texts() {
    std::vector<std::string> out;
    json s = state();
    if (!s.contains("view")) return out;
    walk(s["view"]["window"], 0, 0, [&](const json& v, double, double) {
        if (auto t = shownText(v)) out.push_back(*t);
    });
    // Alert views are walked from origin (0,0) after the window, so their texts follow the
    // window's texts.
    for (const auto& alert : s["view"]["alertViews"])
        walk(alert, 0, 0, [&](const json& v, double, double) {
            if (auto t = shownText(v)) out.push_back(*t);
        });
    return out;
}

bool DisplayClient::shows(const std::string& text) {
    for (const auto& t : texts())
        if (t == text) return true;
    return false;
}

// Each poll fetches a fresh state, 50 ms apart, on the steady clock, so the wait is in real time
// and not on any virtual clock.
bool DisplayClient::waitFor(const std::string& text, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (shows(text)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::optional<std::pair<double, double>> DisplayClient::find(const std::string& text) {
    json s = state();
    if (!s.contains("view")) return std::nullopt;
    std::optional<std::pair<double, double>> found;
    walk(s["view"]["window"], 0, 0, [&](const json& v, double x, double y) {
        auto t = shownText(v);
        if (!t || *t != text || !v.contains("frame")) return;
        // The centre is the origin plus half the size: a frame [16,290,163,44] at origin (0,0)
        // gives (97.5,312). Only the window tree is searched, not alertViews.
        found = std::make_pair(x + v["frame"][2].get<double>() / 2, y + v["frame"][3].get<double>() / 2);
    });
    return found;  // the last in drawing order: the topmost
}

std::optional<std::pair<double, double>> DisplayClient::findImage(const std::string& name) {
    json s = state();
    if (!s.contains("view")) return std::nullopt;
    std::optional<std::pair<double, double>> found;
    walk(s["view"]["window"], 0, 0, [&](const json& v, double x, double y) {
        if (!v.contains("imageView") && !v.contains("button")) return;
        const json& part = v.contains("imageView") ? v["imageView"] : v["button"];
        // An image counts only when it is an object whose "name" matches; a button's image is
        // found here, but its title is not.
        if (!part.contains("image") || !part["image"].is_object() || part["image"].value("name", "") != name) return;
        found = std::make_pair(x + v["frame"][2].get<double>() / 2, y + v["frame"][3].get<double>() / 2);
    });
    return found;
}

std::optional<long> DisplayClient::prompt() {
    json s = state();
    if (!s.contains("prompt") || !s["prompt"].is_object() || !s["prompt"].contains("id")) return std::nullopt;
    return s["prompt"]["id"].get<long>();
}

json DisplayClient::tapImage(const std::string& name) {
    auto at = findImage(name);
    if (!at) return json{{"landed", false}, {"reason", "no image \"" + name + "\""}};
    return afterReading([&] { return post("input/tap", json{{"x", at->first}, {"y", at->second}}); });
}

json DisplayClient::afterReading(const std::function<json()>& answer) {
    // The bound only ends a wait for an answer that is never taken.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        json reply = answer();
        if (reply.value("refusal", "") != "early" || std::chrono::steady_clock::now() > deadline) return reply;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

json DisplayClient::answerPrompt(long id, const std::string& answer) {
    return afterReading([&] { return post("prompt", json{{"id", id}, {"answer", answer}}); });
}

json DisplayClient::post(const std::string& path, const json& body) {
    platform::net::HTTPRequest request;
    request.method = "POST";
    request.url = url_ + path;
    request.headers.set("Content-Type", "application/json");
    std::string text = body.dump();
    request.body = platform::foundation::Bytes(text.begin(), text.end());
    auto reply = send(env_, request);
    if (!reply) return json{{"landed", false}, {"reason", "no answer"}};
    json parsed = json::parse(reply->bodyText(), nullptr, false);
    // When the body is not JSON, its raw text becomes the reason, so the display's own error
    // message reaches the test.
    return parsed.is_discarded() ? json{{"landed", false}, {"reason", reply->bodyText()}} : parsed;
}

json DisplayClient::tap(const std::string& text) {
    auto at = find(text);
    if (!at) return json{{"landed", false}, {"reason", "nothing shows \"" + text + "\""}};
    return afterReading([&] { return post("input/tap", json{{"x", at->first}, {"y", at->second}}); });
}

// Typing is posted once with no retry, unlike the other actions.
json DisplayClient::type(const std::string& text) { return post("input/type", json{{"text", text}}); }

json DisplayClient::alertButton(long index) {
    return afterReading([&] { return post("input/alert", json{{"index", index}}); });
}

}  // namespace orvella::testing
