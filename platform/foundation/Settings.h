#pragma once

#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// What a member of the configuration must be when it is given. Each kind is what the member's
// reader takes: anything else would be passed over for its default without a word. JSON null is
// none of them: a member that is not meant is left out of the file (only a member whose reader
// gives null a meaning of its own takes it, `takesNull`).
enum class SettingKind {
    Section,      // an object
    Text,         // a text
    WholeNumber,  // an integer
    Number,       // an integer or a real number
    Flag,         // true or false
    List,         // a list
    TextOrTexts,  // a text or a list of texts
    Texts,        // a list of texts
    NumberText,   // a number, or a text that is one (read by its number reading)
    FlagText,     // a flag, 0 or 1, or a text that is one ("true", "false", "yes", "no", "1", "0")
};

// One member a program reads, by its dotted path ("display.port"), with the values its reader
// takes: the kind, and for numbers the range (both ends included), for texts the ones it knows.
// A value out of range would be passed over for the default as silently as one of another kind.
// "[]" after a part stands for every entry of that list: "remote_auth.users[].user_id" is the
// "user_id" of each entry of "remote_auth.users", and "remote_auth.users[]" each entry itself.
struct SettingMember {
    std::string_view path;
    SettingKind kind;
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    // The texts taken, separated by "|" ("none|touch|face"); empty: any text.
    std::string_view oneOf = {};
    // JSON null means something to the reader ("remote_auth.version": the about reply names no
    // version), so it is taken too.
    bool takesNull = false;

    // Whether the value is of the member's kind and in its range (absent is not; null only when
    // the member takes null).
    bool takes(const Value& value) const;
    // The last part of the path, the name under which the member's section holds it
    // ("user_id" of "remote_auth.users[].user_id").
    std::string name() const;
    // What it must be, as the check says it: "a whole number from 0 to 65535".
    std::string described() const;
};

// The configuration of the process: hosts, ids, secrets, pins and the device profile, as one
// JSON object. It is read from the file named by $ORVELLA_CONFIG, else from config.json in the
// data directory; a config.json that is not there means empty. Sections are top-level members
// ("device", "sdk", ...). Tests set sections directly. Values given by the code's callers are the
// defaults.
//
// A file that cannot be used (it cannot be read, is not JSON, is not an object, or the file that
// $ORVELLA_CONFIG names is not there) leaves the settings empty and is named by problem(); a
// program stops on it instead of running on defaults (hosts, ports, secrets) that nobody chose.
// The file itself is never written.
class Settings {
public:
    static Settings& shared();
    // Drops the shared settings: the next shared() reads the configuration anew, as a starting
    // process does (from $ORVELLA_CONFIG, else config.json in the data directory of that moment),
    // and what was set in memory goes. References taken before stay valid, to the values they
    // had. Moves the configuration epoch on.
    static void reload();

    // The member under a dotted path ("sdk.client_secret"), or absent.
    Value get(const std::string& path) const;
    std::string getString(const std::string& path, const std::string& fallback = {}) const;
    // Sets the member under a dotted path (absent removes it); in memory only.
    void set(const std::string& path, Value value);
    // Replaces everything with the object read from the file. False when the file cannot be
    // used; the settings then stay as they were, and `problem` (when given) says why, as
    // problem() does.
    bool loadFile(const std::string& path, std::string* problem = nullptr);
    Value all() const;

    // Why the file read at the start cannot be used, as "<file>: <what is wrong>" (a position in
    // the file, never its text); absent when it was read or there is none at the default place.
    std::optional<std::string> problem() const;
    // The first of the members whose value is of another kind than the one given or out of its
    // range, as "<file>: <path> is <what it is>, not <what it must be>" ("display.port is out of
    // range, not a whole number from 0 to 65535"; "remote_auth.users[1].user_id is a whole
    // number, not a text"; never the value); absent when every one fits. With `section`, the
    // members' paths are under that member ("port" under "remote_auth": a service's members of
    // its own section).
    std::optional<std::string> wrongMember(std::span<const SettingMember> members, std::string_view section = {}) const;
    // The first member of the file (depth first, names in order) that is none of `known` (paths
    // as SettingMember's; a list's entries are looked into when "<list>[]..." is known), as
    // "<file>: <path> is not read by any program" ("display.answerdelay"; never a value). The
    // file is shared by every program of the system, so `known` is every member any of them
    // reads (ConfigurationMembers.h); absent when each is known.
    std::optional<std::string> unknownMember(std::span<const std::string_view> known) const;

private:
    Settings();
    mutable std::mutex mutex_;
    Value root_;
    std::string file_;                     // the file the settings were read from
    std::optional<std::string> problem_;   // of the file read at the start
};

}  // namespace platform::foundation
