#pragma once

#include <string>
#include <vector>

namespace orvella {

// The app's wiring of its screens, made explicitly at the app's start: the program calls
// install() before it launches AppDelegate, and every test that makes the app's screens calls
// the same in its set-up. The screens' storyboards ("Login", "Home", "ChangePassword", "SendOTP")
// and nibs go into the main bundle as a registration of the app's resources; the layers below
// the screens are given what they may not know themselves: the log-in stack's root (the log-in
// screen with its model), the tab bar's one tab (Home with its model in a
// BaseNavigationController), what log-out does to the account (AppPreferences' sign-out) and the
// hotline the kit's banner shows (the setting). Nothing of it happens while the library loads.
class OrvellaScreens {
public:
    // Wires every point and installs the screens' registration (once per process). Calling it
    // again wires every point afresh, undoing whatever a test changed.
    static void install();
    // The points below the screens that have nothing wired, by name; empty after install().
    static std::vector<std::string> unwired();
    // Throws std::logic_error naming every point that unwired() names; AppDelegate's launch
    // calls it first, so an app that was not wired refuses to start instead of failing later.
    static void requireWired();
};

}  // namespace orvella
