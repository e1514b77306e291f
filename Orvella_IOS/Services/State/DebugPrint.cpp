/*
 * Writes diagnostic lines to the system log only where enabled() is true.
 */
#include "Orvella_IOS/Services/State/DebugPrint.h"

#include "platform/support/SystemLog.h"

namespace orvella {

void DebugPrint::print(const std::string& line) {
    if constexpr (enabled()) platform::support::SystemLog::shared().write(line);
}

}  // namespace orvella
