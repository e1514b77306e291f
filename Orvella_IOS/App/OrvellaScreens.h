#pragma once

namespace orvella {

// The app's wiring of its screens. The screens' storyboards ("Login", "Home", "ChangePassword",
// "SendOTP") and nibs go into the main bundle as a registration of the app's resources; the
// layers below the screens are given what they may not know themselves: the log-in stack's
// root (the log-in screen with its model), the tab bar's one tab (Home with its model in a
// BaseNavigationController), what log-out does to the account (AppPreferences' sign-out) and
// the hotline the kit's banner shows (the setting). Installed while the library loads.
class OrvellaScreens {
public:
    // The screens' storyboards and nibs (our layouts, on a 375 × 812 screen).
    static void registerScreens();
    // The builders and actions of the base screens and the kit.
    static void wireLayers();
};

}  // namespace orvella
