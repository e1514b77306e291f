#include "platform/foundation/Settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/ConfigurationEpoch.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/JSONSerialization.h"

namespace platform::foundation {

namespace {
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '.') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

// The whole file, or why it cannot be read.
std::optional<std::string> readWhole(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    const int readError = errno;
    ::close(fd);
    if (n < 0) return std::string("cannot be read: ") + std::strerror(readError);
    return std::nullopt;
}

// Takes the parser's events and keeps only where it stopped.
struct ErrorPosition {
    using string_t = nlohmann::json::string_t;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(nlohmann::json::number_integer_t) { return true; }
    bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
    bool number_float(nlohmann::json::number_float_t, const string_t&) { return true; }
    bool string(string_t&) { return true; }
    bool binary(nlohmann::json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(string_t&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        byte = position;
        return false;
    }
    std::size_t byte = 0;
};

// Why text that JSONSerialization refused is not JSON, by position only: the parser's message
// would quote the text.
std::string whyNotJSON(const std::string& text) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return text.empty() ? "is empty" : "holds only blanks";
    ErrorPosition where;
    if (!nlohmann::json::sax_parse(text, &where))
        return "is not JSON (parse error at byte " + std::to_string(where.byte) + ")";
    return "nests deeper than " + std::to_string(JSONSerialization::kMaxDepth) + " levels";
}

std::string kindName(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return "a flag";
        case Value::Kind::Int: return "a whole number";
        case Value::Kind::Double: return "a number";
        case Value::Kind::String: return "a text";
        case Value::Kind::Array: return "a list";
        case Value::Kind::Dictionary: return "an object";
        default: return "a value";
    }
}

std::string kindName(SettingKind kind) {
    switch (kind) {
        case SettingKind::Section: return "an object";
        case SettingKind::Text: return "a text";
        case SettingKind::WholeNumber: return "a whole number";
        case SettingKind::Number: return "a number";
        case SettingKind::Flag: return "a flag (true or false)";
        case SettingKind::List: return "a list";
        case SettingKind::TextOrList: return "a text or a list";
        case SettingKind::Scalar: return "a number, a flag or a text";
    }
    return "a value";
}

bool fits(const Value& v, SettingKind kind) {
    switch (kind) {
        case SettingKind::Section: return v.isDictionary();
        case SettingKind::Text: return v.isString();
        case SettingKind::WholeNumber: return v.isInt();
        case SettingKind::Number: return v.isInt() || v.isDouble();
        case SettingKind::Flag: return v.isBool();
        case SettingKind::List: return v.isArray();
        case SettingKind::TextOrList: return v.isString() || v.isArray();
        case SettingKind::Scalar: return v.isNumber() || v.isString();
    }
    return false;
}

std::mutex& slotMutex() {
    static std::mutex m;
    return m;
}
Settings*& slot() {
    static Settings* s = nullptr;
    return s;
}
// Instances dropped by reload() stay alive (references may still be held) until the process ends.
std::vector<std::unique_ptr<Settings>>& retired() {
    static auto* r = new std::vector<std::unique_ptr<Settings>>();
    return *r;
}
}  // namespace

Settings& Settings::shared() {
    std::lock_guard lock(slotMutex());
    if (!slot()) slot() = new Settings();
    return *slot();
}

void Settings::reload() {
    {
        std::lock_guard lock(slotMutex());
        if (slot()) retired().emplace_back(slot());
        slot() = nullptr;
    }
    ConfigurationEpoch::advance();
}

Settings::Settings() : root_(Dictionary{}) {
    const char* env = std::getenv("ORVELLA_CONFIG");
    const bool named = env && *env;
    const std::string file = named ? env : DataDirectory::file("config.json");
    // Only the default file may be missing: a file named on purpose that is not there is a fault.
    const bool missingDefault = !named && ::access(file.c_str(), F_OK) != 0 && errno == ENOENT;
    std::string problem;
    if (!loadFile(file, &problem) && !missingDefault) problem_ = problem;
}

bool Settings::loadFile(const std::string& path, std::string* problem) {
    auto fail = [&](const std::string& what) {
        if (problem) *problem = path + ": " + what;
        return false;
    };
    std::string text;
    if (auto unreadable = readWhole(path, text)) return fail(*unreadable);
    auto parsed = JSONSerialization::JSONObjectWithData(text, true);
    if (!parsed) return fail(whyNotJSON(text));
    if (!parsed->isDictionary()) return fail("is " + kindName(*parsed) + ", not a JSON object");
    {
        std::lock_guard lock(mutex_);
        root_ = std::move(*parsed);
        file_ = path;
    }
    ConfigurationEpoch::advance();
    return true;
}

std::optional<std::string> Settings::problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

std::optional<std::string> Settings::wrongMember(std::span<const SettingMember> members) const {
    std::lock_guard lock(mutex_);
    for (const SettingMember& member : members) {
        const Value* cur = &root_;
        for (std::size_t start = 0; cur && !cur->isAbsent();) {
            const std::size_t dot = member.path.find('.', start);
            const std::string part(member.path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
            // A member under something that is not an object is not there (the enclosing
            // section's own entry names that).
            cur = cur->isDictionary() ? &cur->get(part) : nullptr;
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
        if (!cur || cur->isAbsent() || cur->isNull() || fits(*cur, member.kind)) continue;
        return (file_.empty() ? std::string("the configuration") : file_) + ": " + std::string(member.path) + " is " +
               kindName(*cur) + ", not " + kindName(member.kind);
    }
    return std::nullopt;
}

Value Settings::get(const std::string& path) const {
    std::lock_guard lock(mutex_);
    // The dotted path part by part, as splitPath cuts it, without a list of parts.
    const Value* cur = &root_;
    std::string part;
    for (std::size_t start = 0;;) {
        const std::size_t dot = path.find('.', start);
        part.assign(path, start, dot == std::string::npos ? std::string::npos : dot - start);
        cur = &cur->get(part);
        if (cur->isAbsent()) return Value();
        if (dot == std::string::npos) return *cur;
        start = dot + 1;
    }
}

std::string Settings::getString(const std::string& path, const std::string& fallback) const {
    Value v = get(path);
    return v.isString() ? v.string() : fallback;
}

void Settings::set(const std::string& path, Value value) {
    {
        std::lock_guard lock(mutex_);
        auto parts = splitPath(path);
        Value* cur = &root_;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            if (!cur->get(parts[i]).isDictionary()) cur->set(parts[i], Value(Dictionary{}));
            cur = &cur->dictionary()[parts[i]];
        }
        cur->set(parts.back(), std::move(value));
    }
    ConfigurationEpoch::advance();
}

Value Settings::all() const {
    std::lock_guard lock(mutex_);
    return root_;
}

}  // namespace platform::foundation
