#pragma once

#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// What a member of the configuration must be when it is given (JSON null counts as not given).
// Each kind is what the member's reader takes: anything else would be passed over for its
// default without a word.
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
struct SettingMember {
    std::string_view path;
    SettingKind kind;
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    // The texts taken, separated by "|" ("none|touch|face"); empty: any text.
    std::string_view oneOf = {};

    // Whether the value is of the member's kind and in its range (absent and null are not).
    bool takes(const Value& value) const;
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
    // range, not a whole number from 0 to 65535"; never the value); absent when every one fits.
    std::optional<std::string> wrongMember(std::span<const SettingMember> members) const;

private:
    Settings();
    mutable std::mutex mutex_;
    Value root_;
    std::string file_;                     // the file the settings were read from
    std::optional<std::string> problem_;   // of the file read at the start
};

}  // namespace platform::foundation
