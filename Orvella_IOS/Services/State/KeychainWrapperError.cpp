/*
 * Turns an error into a localised description. The bundle key depends on the kind.
 */
#include "Orvella_IOS/Services/State/KeychainWrapperError.h"

#include "platform/ui/Bundle.h"

namespace orvella {

std::string KeychainWrapperError::errorDescription() const {
    std::string key;
    switch (kind_) {
        // The platform message is itself used as the bundle key.
        case Kind::unhandledError: key = message_; break;
        case Kind::string2DataConversionError: key = "String to Data conversion error"; break;
        case Kind::data2StringConversionError: key = "Data to String conversion error"; break;
    }
    return platform::ui::Bundle::main()->localizedString(key);
}

}  // namespace orvella
