#pragma once

#include <optional>
#include <span>
#include <string>

#include "platform/foundation/Settings.h"

namespace orvella {

// The program's check of the shared configuration ($ORVELLA_CONFIG, else config.json in the data
// directory) before it starts anything. A file that cannot be used, a member the program reads
// that holds another kind of value than its reader takes (a text for "display.port"), JSON null
// or one out of its range (99999 for "display.port"), or a member that no program of the system
// reads (a misspelt "display.answerdelay"), would otherwise be passed over for defaults without a
// word: the display on another port, the services' hosts and secrets the built-in ones, and every
// call failing later as "busy".
class ProgramConfiguration {
public:
    // Every member of the configuration that the program's layers read, with its kind and
    // range: the platform's ("net", "security", "device", "notify", "display",
    // "app.bundle_identifier"), the SDK's ("sdk") and the app's ("account").
    static std::span<const platform::foundation::SettingMember> members();

    // Why the configuration cannot be used, as "<file>: <what is wrong>" (a position or a
    // member's path, never the file's text): the file, then the members above, then a member
    // that is none of platform::foundation::configurationMembers(); absent when it can.
    static std::optional<std::string> problem();
};

}  // namespace orvella
