#pragma once

#include <memory>

namespace platform::ui {
class Bundle;
}  // namespace platform::ui

namespace zephal {

// The screen layer's part of the SDK's resource bundle: the nibs of the screens, views and
// cells, and the makers of the two alert views the session object shows. It is installed as a
// registration of ZephalMobileBundle when the library loads, so whoever first uses the bundle
// (the session object, a screen, the facade) finds everything there; the resource bundle
// itself knows nothing of the screens.
//
// A screen or view adds its nib here by its own registerNib.
class ZephalScreenResources {
public:
    // Registers the bundle's resources, this layer's included (idempotent).
    static void registerOnce();
    // The screen layer's registrations into the bundle.
    static void registerInBundle(const std::shared_ptr<platform::ui::Bundle>& bundle);
};

}  // namespace zephal
