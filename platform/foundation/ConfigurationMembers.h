#pragma once

#include <span>
#include <string_view>

namespace platform::foundation {

// Every member of the shared configuration file (config.json) that a program of the system
// reads, by its path as SettingMember writes it ("display.port", "remote_auth.users[].user_id"):
// the app's (Orvella_IOS/App/ProgramConfiguration), the stand-in services' (each service's members
// of its section, services/common/ServiceProgram) and the run command's (scripts/run.sh and
// scripts/local-config.sh read "app.server_url", "app.client_id" and "app.client_secret", which no
// program reads).
//
// Each program checks the kinds and ranges of the members it reads itself; this list is for what
// none of them reads (Settings::unknownMember): the file is one for all of them, so a member one
// program passes over may be another's, and a misspelt one ("display.answerdelay") would be passed
// over by all of them without a word. A member a program starts to read is added here too (the
// app's tests hold this list to the programs' own lists).
std::span<const std::string_view> configurationMembers();

}  // namespace platform::foundation
