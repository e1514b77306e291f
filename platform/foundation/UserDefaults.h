#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::foundation {

// The standard user defaults: typed values by key (text, numbers, booleans, dates, data,
// dictionaries and lists; the empty key "" included), kept in a file of the data directory
// that is rewritten atomically on every change (storing a value already stored writes nothing).
// A file that cannot be read as user defaults (not JSON, not an object, unreadable) is kept
// aside as "<file>.damaged" (".damaged-2" and on when that exists), one line on standard error
// says so, and the store starts from no values. A write that fails (a full disk, a read-only
// directory) keeps the change in memory, to be written with the next change or synchronize(),
// and says once on standard error what failed and why ("user defaults: <file>: cannot be
// written: <cause>"); again only after a write has succeeded, or for another cause. Safe to use
// from any thread.
class UserDefaults {
public:
    // The shared store of the current data directory, opened on first use.
    static UserDefaults& standard();
    // Closes the shared store: the next standard() opens the store of the data directory of that
    // moment from its file, as a starting process does (a change that a failed write kept in
    // memory only goes with it). References taken from standard() before stay valid.
    static void reopenStandard();

    explicit UserDefaults(std::string filePath);

    // The value under the key, or absent.
    Value objectForKey(const std::string& key) const;
    // Stores the value; an absent value removes the key. Objects (references) and texts that are
    // not UTF-8 (in the value or the key) are refused and leave the store unchanged; returns
    // whether the value was stored.
    bool setObject(const Value& value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    std::optional<std::string> stringForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;  // the value's boolean reading; false when absent
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    void setBool(bool value, const std::string& key) { setObject(Value(value), key); }
    void setInteger(std::int64_t value, const std::string& key) { setObject(Value(value), key); }
    void setDouble(double value, const std::string& key) { setObject(Value(value), key); }

    // Writes what is not written yet (every change is written at once, so only a change whose
    // write failed); returns whether the file holds every value.
    bool synchronize();
    Dictionary dictionaryRepresentation() const;
    const std::string& filePath() const { return path_; }

private:
    bool saveLocked();
    void load();

    std::string path_;
    mutable std::mutex mutex_;
    Dictionary values_;
    bool unsaved_ = false;  // a change whose write failed
    std::string reportedFailure_;  // the line of the failed write reported last; empty after a success
};

}  // namespace platform::foundation
