#pragma once

namespace orvella {

// The app's resources in its main bundle: the fonts "FS-Magistral-Bold", "FS-Magistral-Medium"
// and "FS-Magistral", the image assets, the nibs of the UI kit and the screens' storyboards
// ("Login", "Home", "ChangePassword", "SendOTP") with their layouts (our own, on a 375 × 812
// screen). Registered once per process.
class OrvellaResources {
public:
    // Registers everything once; later calls do nothing. Thread-safe.
    static void registerResources();

private:
    static void registerKitNibs();
    // The screens' storyboards and nibs, and the builders of the log-in stack and of the tab bar.
    static void registerScreens();
};

}  // namespace orvella
