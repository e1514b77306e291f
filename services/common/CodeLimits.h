#pragma once

#include <deque>

namespace services::common {

// The limits of one-time codes per user, which both stand-in services keep, so that nobody can
// guess a user's code by asking for code after code:
//
// - at most `maxCodesPerWindow` codes (one sending, whatever it carries) within `windowSeconds`;
//   asking for one more starts a cool-off;
// - at most `maxWrongCodesPerWindow` wrong codes tried within `windowSeconds`, across codes and
//   sendings; the one that reaches the limit starts a cool-off;
// - a cool-off lasts `coolOffSeconds`, in which no code is sent; after it both windows start
//   afresh.
//
// What else a cool-off stops (checks of codes already sent, outstanding codes) is the service's
// rule. Times are seconds on the injectable clock. Not thread-safe: the owner's lock guards it.
class CodeLimits {
public:
    struct Settings {
        int maxCodesPerWindow = 5;
        int maxWrongCodesPerWindow = 10;
        double windowSeconds = 900;
        double coolOffSeconds = 900;
    };

    // Counts a code sent at `at`. False, sending nothing, while a cool-off runs or when the window
    // already holds the most codes (that starts the cool-off).
    bool allowSend(double at, const Settings& settings);
    // Counts a wrong code tried at `at`; true when it reached the limit and started a cool-off.
    bool countWrong(double at, const Settings& settings);
    bool coolingOff(double at) const { return coolOffUntil_ > at; }
    // Seconds of the cool-off left at `at` (0 when none runs).
    double coolOffLeft(double at) const { return coolingOff(at) ? coolOffUntil_ - at : 0; }
    // Whole minutes, rounded up and at least 1: how a refusal tells the wait.
    static int minutesOf(double seconds);
    // Nothing counted and no cool-off at `at`: the record can go.
    bool idle(double at, const Settings& settings) const;

private:
    void coolOff(double at, const Settings& settings);

    std::deque<double> sent_;
    std::deque<double> wrong_;
    double coolOffUntil_ = 0;
};

}  // namespace services::common
