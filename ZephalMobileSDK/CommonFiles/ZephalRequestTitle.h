#pragma once

#include <optional>
#include <string>

namespace zephal {

// The title of the pending-authorisation screen, process-wide. ZephalManager's class methods,
// the host's way to set it, forward here; the screen reads it here, so that it need not know
// the facade.
class ZephalRequestTitle {
public:
    static void set(const std::optional<std::string>& title);
    // Reading a missing or empty title first stores, then returns, the localised
    // "ZEPHAL_REMOTE_SIGNING_DIALOG_MSG".
    static std::string get();
};

}  // namespace zephal
