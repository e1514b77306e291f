#pragma once

namespace orvella {

// The nibs of the UI kit ("OVNavigationBarView", "OVTextField", "OVViewTextField",
// "OVSwitchboardView") in the main bundle. Installed as a registration of the app's resources
// while the library loads, so the first kit view that loads its nib finds them there.
class KitNibs {
public:
    static void registerNibs();
};

}  // namespace orvella
