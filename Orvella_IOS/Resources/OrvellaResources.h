#pragma once

namespace orvella {

// The app's resources in its main bundle: the fonts "FS-Magistral-Bold", "FS-Magistral-Medium"
// and "FS-Magistral", the image assets and the nibs of the UI kit (layouts of our own on a
// 375-point-wide screen). Registered once per process.
class OrvellaResources {
public:
    // Registers everything once; later calls do nothing. Thread-safe.
    static void registerResources();

private:
    static void registerKitNibs();
};

}  // namespace orvella
