#pragma once

#include <functional>

namespace orvella::testing {

// The process-wide state of a test program, dropped as a new process of the same installation
// would start: no windows, no scripted answers, no connections, and every store reopened on the
// data directory of that moment. The shipped libraries keep no list of their singletons; this
// one knows each of them and drops it through the class's own operations (ProcessState.cpp for
// the platform, KeysteadState.cpp, SdkState.cpp and AppState.cpp for the libraries above it,
// each linked into the test programs that link that library; the tests' animation log drops its
// own). A singleton added to a library is added here too.
class ProcessState {
public:
    // What stands above the platform, in the order its state is dropped: the tests' own helpers,
    // the app, the SDK, the key library, and all of them before the platform, so that nothing is
    // used after what it stands on was dropped.
    enum class Layer { TestHelpers, App, Sdk, Keystead };
    // Adds how to drop one layer's state (a library's part adds it while the program starts).
    static void addLayer(Layer layer, std::function<void()> drop);
    // Drops everything: the layers added, from the top, then the platform.
    static void drop();
};

}  // namespace orvella::testing
