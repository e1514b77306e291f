#include "platform/foundation/UserDefaults.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/DataDirectory.h"

namespace platform::foundation {

namespace {

// Values are stored as tagged JSON so that every kind survives the round trip:
// ["s", text], ["i", n], ["f", x], ["b", bool], ["n"], ["D", base64], ["T", seconds], ["a", [...]], ["m", {...}].
std::optional<nlohmann::json> encode(const Value& v) {
    using K = Value::Kind;
    switch (v.kind()) {
        case K::Null: return nlohmann::json::array({"n"});
        case K::Bool: return nlohmann::json::array({"b", v.boolValue()});
        case K::Int: return nlohmann::json::array({"i", v.integerValue()});
        case K::Double: return nlohmann::json::array({"f", v.doubleValue()});
        case K::String: return nlohmann::json::array({"s", v.string()});
        case K::Data: return nlohmann::json::array({"D", Base64::encode(v.data())});
        case K::Date: return nlohmann::json::array({"T", v.date().sinceReferenceDate});
        case K::Array: {
            auto items = nlohmann::json::array();
            for (const auto& e : v.array()) {
                auto j = encode(e);
                if (!j) return std::nullopt;
                items.push_back(std::move(*j));
            }
            return nlohmann::json::array({"a", items});
        }
        case K::Dictionary: {
            auto members = nlohmann::json::object();
            for (const auto& [k, e] : v.dictionary()) {
                auto j = encode(e);
                if (!j) return std::nullopt;
                members[k] = std::move(*j);
            }
            return nlohmann::json::array({"m", members});
        }
        default: return std::nullopt;
    }
}

Value decode(const nlohmann::json& j) {
    if (!j.is_array() || j.empty() || !j[0].is_string()) return Value();
    const auto tag = j[0].get<std::string>();
    try {
        if (tag == "n") return Value::null();
        if (tag == "b") return Value(j.at(1).get<bool>());
        if (tag == "i") return Value(j.at(1).get<std::int64_t>());
        if (tag == "f") return Value(j.at(1).get<double>());
        if (tag == "s") return Value(j.at(1).get<std::string>());
        if (tag == "D") return Value(Base64::decode(j.at(1).get<std::string>()).value_or(Bytes{}));
        if (tag == "T") return Value(Date{j.at(1).get<double>()});
        if (tag == "a") {
            Array a;
            for (const auto& e : j.at(1)) a.push_back(decode(e));
            return Value(std::move(a));
        }
        if (tag == "m") {
            Dictionary d;
            for (auto it = j.at(1).begin(); it != j.at(1).end(); ++it) d.emplace(it.key(), decode(it.value()));
            return Value(std::move(d));
        }
    } catch (const nlohmann::json::exception&) {
    }
    return Value();
}

bool validText(const std::string& text) {
    int32_t i = 0;
    const auto n = static_cast<int32_t>(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

// What the store can keep and write: no objects (references), and every text (dictionary keys
// included) valid UTF-8, which the file's JSON needs. One value that the file cannot hold would
// otherwise keep every later change from being written.
bool storable(const Value& v) {
    if (v.isObject()) return false;
    if (v.isString()) return validText(v.string());
    if (v.isArray()) {
        for (const auto& e : v.array()) if (!storable(e)) return false;
    }
    if (v.isDictionary()) {
        for (const auto& [k, e] : v.dictionary()) if (!validText(k) || !storable(e)) return false;
    }
    return true;
}

std::mutex& standardMutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<UserDefaults>& standardSlot() {
    static auto* slot = new std::unique_ptr<UserDefaults>();
    return *slot;
}
// Instances handed out by standard() are kept until the process ends, so that a reference
// taken before reopenStandard() never dangles.
std::vector<std::unique_ptr<UserDefaults>>& retired() {
    static auto* r = new std::vector<std::unique_ptr<UserDefaults>>();
    return *r;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex());
    if (!standardSlot()) standardSlot() = std::make_unique<UserDefaults>(DataDirectory::file("defaults.json"));
    return *standardSlot();
}

void UserDefaults::reopenStandard() {
    std::lock_guard lock(standardMutex());
    if (standardSlot()) retired().push_back(std::move(standardSlot()));
}

UserDefaults::UserDefaults(std::string filePath) : path_(std::move(filePath)) { load(); }

// A file that cannot be read as user defaults is kept aside under a name of its own (never
// over an earlier one) and the store starts from no values; one line on standard error says so.
// Rewriting it from empty values would lose what a person could still recover from it.
void UserDefaults::load() {
    std::string text;
    std::string damage;
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return;
        damage = std::string("cannot be read (") + std::strerror(errno) + ")";
    } else {
        char buffer[8192];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        if (n < 0) damage = std::string("cannot be read (") + std::strerror(errno) + ")";
        ::close(fd);
    }
    if (damage.empty()) {
        try {
            auto j = nlohmann::json::parse(text);
            if (!j.is_object()) {
                damage = "is not a JSON object";
            } else {
                for (auto it = j.begin(); it != j.end(); ++it) {
                    Value v = decode(it.value());
                    if (!v.isAbsent()) values_.emplace(it.key(), std::move(v));
                }
                return;
            }
        } catch (const nlohmann::json::parse_error& e) {
            // The position only: the message would quote the file's text.
            damage = "is not JSON (parse error at byte " + std::to_string(e.byte) + ")";
        }
    }
    std::string aside;
    for (int n = 1; n < 1000 && aside.empty(); ++n) {
        std::string candidate = path_ + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
            aside = candidate;
        } else if (errno == EINVAL || errno == ENOSYS) {
            // No no-replace rename here: a hard link fails the same way on an existing name.
            if (::link(path_.c_str(), candidate.c_str()) == 0) {
                ::unlink(path_.c_str());
                aside = candidate;
            } else if (errno != EEXIST) {
                break;
            }
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (aside.empty()) {
        std::fprintf(stderr, "user defaults: %s %s and cannot be kept aside (%s); starting from no values\n",
                     path_.c_str(), damage.c_str(), std::strerror(errno));
    } else {
        std::fprintf(stderr, "user defaults: %s %s; kept aside as %s; starting from no values\n", path_.c_str(),
                     damage.c_str(), aside.c_str());
    }
    std::fflush(stderr);
}

Value UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

bool UserDefaults::setObject(const Value& value, const std::string& key) {
    if (!validText(key) || !storable(value)) return false;
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    const bool unchanged = value.isAbsent() ? it == values_.end()
                                            : it != values_.end() && it->second == value && it->second.kind() == value.kind();
    // Storing what is already stored changes nothing: the file is rewritten only when a change
    // is still to be written.
    if (unchanged && !unsaved_) return true;
    if (value.isAbsent()) {
        if (it != values_.end()) values_.erase(it);
    } else if (it != values_.end()) {
        it->second = value;
    } else {
        values_.emplace(key, value);
    }
    unsaved_ = !saveLocked();
    return true;
}

void UserDefaults::removeObjectForKey(const std::string& key) { setObject(Value(), key); }

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    Value v = objectForKey(key);
    if (v.isString()) return v.string();
    if (v.isNumber()) return v.description();
    return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const { return objectForKey(key).boolValue(); }
std::int64_t UserDefaults::integerForKey(const std::string& key) const { return objectForKey(key).integerValue(); }
double UserDefaults::doubleForKey(const std::string& key) const { return objectForKey(key).doubleValue(); }

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    if (unsaved_) unsaved_ = !saveLocked();
    return !unsaved_;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return values_;
}

// Writes a temporary file next to the store, flushes it and renames it over the store. A write
// that fails says why on standard error, once for a run of failures of one cause: the next
// change tries again, and a write that succeeds ends the run.
bool UserDefaults::saveLocked() {
    auto failed = [this](const std::string& why) {
        const std::string line = "user defaults: " + path_ + ": cannot be written: " + why +
                                 "; the changes are kept in memory until a write succeeds";
        if (line != reportedFailure_) {
            reportedFailure_ = line;
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        }
        return false;
    };
    auto root = nlohmann::json::object();
    for (const auto& [k, v] : values_) {
        if (auto j = encode(v)) root[k] = std::move(*j);
    }
    std::string text;
    try {
        text = root.dump();
    } catch (const nlohmann::json::exception&) {
        return failed("a text in it is not valid UTF-8");
    }
    const std::string tmp = path_ + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return failed(std::strerror(errno));
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(tmp.c_str());
            return failed(std::strerror(error));
        }
        written += static_cast<std::size_t>(n);
    }
    int error = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(tmp.c_str(), path_.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(tmp.c_str());
        return failed(std::strerror(error));
    }
    reportedFailure_.clear();
    return true;
}

}  // namespace platform::foundation
