#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/TestEnvironment.h"

namespace orvella::testing {

// A person at the program's display, as a test: reads what the key window shows (GET /state)
// and taps, types and chooses alert buttons (POST /input/...), over loopback HTTP. Waits run
// in real time (the program has its own clock).
class DisplayClient {
public:
    DisplayClient(FreshEnvironment& env, std::string url) : env_(env), url_(std::move(url)) {}

    nlohmann::json state();
    // Every text the screen shows: labels, button titles, field placeholders, bar titles.
    std::vector<std::string> texts();
    bool shows(const std::string& text);
    bool waitFor(const std::string& text, double seconds = 30);
    // The centre (window coordinates) of the topmost view that shows the text; absent when none.
    std::optional<std::pair<double, double>> find(const std::string& text);

    // The centre of the topmost view that shows the named image; absent when none.
    std::optional<std::pair<double, double>> findImage(const std::string& name);
    // The local-authentication prompt waiting on the page: its id; absent when none.
    std::optional<long> prompt();

    // Each returns the display's answer ({"landed": ...}). An alert or the key prompt takes an
    // answer only once it has been shown for a moment: these read it as long as the display
    // asks (it refuses earlier answers as "early") before answering.
    nlohmann::json tap(const std::string& text);
    nlohmann::json tapImage(const std::string& name);
    nlohmann::json answerPrompt(long id, const std::string& answer);
    nlohmann::json type(const std::string& text);
    nlohmann::json alertButton(long index);

private:
    nlohmann::json afterReading(const std::function<nlohmann::json()>& answer);
    nlohmann::json post(const std::string& path, const nlohmann::json& body);
    FreshEnvironment& env_;
    std::string url_;
};

}  // namespace orvella::testing
