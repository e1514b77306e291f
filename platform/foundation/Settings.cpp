#include "platform/foundation/Settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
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

// A bound as the check writes it: 0.05, 10, 65535, 1000000 (whole numbers in full).
std::string boundText(double bound) {
    if (bound == std::floor(bound) && std::fabs(bound) < 1e15) return std::to_string(static_cast<long long>(bound));
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, bound);
    return error == std::errc() ? std::string(text, end) : std::to_string(bound);
}

// The texts a member takes, "none|touch|face", one by one.
std::vector<std::string_view> textsTaken(std::string_view oneOf) {
    std::vector<std::string_view> texts;
    for (std::size_t from = 0;;) {
        const auto bar = oneOf.find('|', from);
        texts.push_back(oneOf.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
        if (bar == std::string_view::npos) return texts;
        from = bar + 1;
    }
}

bool inRange(double n, const SettingMember& m) { return std::isfinite(n) && n >= m.min && n <= m.max; }

// The number a text is, read whole (blanks around it aside) as Value's number reading reads it.
std::optional<double> numberInText(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const std::string t = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    char* end = nullptr;
    errno = 0;
    const double n = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(n)) return std::nullopt;
    return n;
}

// The texts that Value's flag reading reads as a flag on purpose.
bool isFlagText(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text == "true" || text == "false" || text == "yes" || text == "no" || text == "1" || text == "0";
}

// What a given value (neither absent nor null) is that the member does not take, as "<what it
// is>"; absent when the member takes it.
std::optional<std::string> whatIsWrong(const Value& v, const SettingMember& m) {
    const std::optional<std::string> taken;
    const std::optional<std::string> outOfRange = "out of range";
    switch (m.kind) {
        case SettingKind::Section:
            return v.isDictionary() ? taken : kindName(v);
        case SettingKind::Text: {
            if (!v.isString()) return kindName(v);
            if (m.oneOf.empty()) return taken;
            for (std::string_view text : textsTaken(m.oneOf))
                if (text == v.string()) return taken;
            return "another text";
        }
        case SettingKind::WholeNumber:
            if (!v.isInt()) return kindName(v);
            return inRange(static_cast<double>(v.integerValue()), m) ? taken : outOfRange;
        case SettingKind::Number:
            if (!v.isInt() && !v.isDouble()) return kindName(v);
            return inRange(v.doubleValue(), m) ? taken : outOfRange;
        case SettingKind::Flag:
            return v.isBool() ? taken : kindName(v);
        case SettingKind::List:
            return v.isArray() ? taken : kindName(v);
        case SettingKind::TextOrTexts:
        case SettingKind::Texts:
            if (v.isString() && m.kind == SettingKind::TextOrTexts) return taken;
            if (!v.isArray()) return kindName(v);
            for (const Value& item : v.array())
                if (!item.isString()) return "a list holding " + kindName(item);
            return taken;
        case SettingKind::NumberText:
            if (v.isInt() || v.isDouble()) return inRange(v.doubleValue(), m) ? taken : outOfRange;
            if (!v.isString()) return kindName(v);
            if (auto n = numberInText(v.string())) return inRange(*n, m) ? taken : outOfRange;
            return "a text that is no number";
        case SettingKind::FlagText:
            if (v.isBool()) return taken;
            if (v.isInt()) return v.integerValue() == 0 || v.integerValue() == 1 ? taken : "a whole number other than 0 or 1";
            if (!v.isString()) return kindName(v);
            return isFlagText(v.string()) ? taken : "a text that is no flag";
    }
    return kindName(v);
}

// One part of a member's path: a name, and whether the path goes on into every entry of the
// list under that name ("users[]").
struct PathPart {
    std::string name;
    bool eachEntry = false;
};

std::vector<PathPart> pathParts(std::string_view path) {
    std::vector<PathPart> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = path.find('.', start);
        std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        const bool eachEntry = part.ends_with("[]");
        if (eachEntry) part.remove_suffix(2);
        parts.push_back({std::string(part), eachEntry});
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// A name of the file as a line shows it: a plain word as it is, anything else quoted as JSON
// writes it, so that no name can break the line or pass for two.
std::string shownName(const std::string& name) {
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
    return plain ? name : nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string joined(const std::string& path, const std::string& name) {
    return path.empty() ? shownName(name) : path + "." + shownName(name);
}

// The first value under `parts`, from `at` (shown as `shown`), that the member does not take, as
// "<path> is <what it is>, not <what it must be>".
std::optional<std::string> firstWrong(const Value& at, std::span<const PathPart> parts, const std::string& shown,
                                      const SettingMember& member) {
    if (parts.empty()) {
        if (at.isAbsent() || member.takes(at)) return std::nullopt;
        const auto wrong = at.isNull() ? std::optional<std::string>("null") : whatIsWrong(at, member);
        if (!wrong) return std::nullopt;
        return shown + " is " + *wrong + ", not " + member.described();
    }
    // A member under something that is not an object (or an entry of something that is not a
    // list) is not there: the enclosing member's own entry names that.
    if (!at.isDictionary()) return std::nullopt;
    const Value& next = at.get(parts.front().name);
    const std::string path = joined(shown, parts.front().name);
    if (!parts.front().eachEntry) return firstWrong(next, parts.subspan(1), path, member);
    if (!next.isArray()) return std::nullopt;
    for (std::size_t i = 0; i < next.array().size(); ++i)
        if (auto wrong = firstWrong(next.array()[i], parts.subspan(1), path + "[" + std::to_string(i) + "]", member))
            return wrong;
    return std::nullopt;
}

using KnownPaths = std::set<std::string_view, std::less<>>;

bool hasMembersUnder(const KnownPaths& known, const std::string& prefix) {
    auto it = known.lower_bound(prefix);
    return it != known.end() && it->starts_with(prefix);
}

// The first member of `object` (whose path is `pattern` as the known paths write it, `shown` as
// a line shows it) that is not known, as "<path> is not read by any program".
std::optional<std::string> firstUnknown(const Value& object, const std::string& pattern, const std::string& shown,
                                        const KnownPaths& known) {
    for (const auto& [name, value] : object.dictionary()) {
        const std::string path = pattern.empty() ? name : pattern + "." + name;
        const std::string line = joined(shown, name);
        // A name with a dot or brackets in it is never a member, whatever path it spells.
        if (name.empty() || name.find_first_of(".[]") != std::string::npos || !known.contains(path))
            return line + " is not read by any program";
        if (value.isDictionary() && hasMembersUnder(known, path + ".")) {
            if (auto unknown = firstUnknown(value, path, line, known)) return unknown;
        } else if (value.isArray() && hasMembersUnder(known, path + "[].")) {
            for (std::size_t i = 0; i < value.array().size(); ++i) {
                const Value& entry = value.array()[i];
                if (!entry.isDictionary()) continue;
                if (auto unknown = firstUnknown(entry, path + "[]", line + "[" + std::to_string(i) + "]", known))
                    return unknown;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

bool SettingMember::takes(const Value& value) const {
    if (value.isNull()) return takesNull;
    return !value.isAbsent() && !whatIsWrong(value, *this);
}

std::string SettingMember::name() const {
    std::string_view last = path.substr(path.rfind('.') == std::string_view::npos ? 0 : path.rfind('.') + 1);
    if (last.ends_with("[]")) last.remove_suffix(2);
    return std::string(last);
}

std::string SettingMember::described() const {
    constexpr double unbounded = std::numeric_limits<double>::infinity();
    std::string range;
    if (min > -unbounded && max < unbounded) range = " from " + boundText(min) + " to " + boundText(max);
    else if (min > -unbounded) range = " of " + boundText(min) + " or more";
    else if (max < unbounded) range = " of at most " + boundText(max);
    switch (kind) {
        case SettingKind::Section: return "an object";
        case SettingKind::Text: {
            if (oneOf.empty()) return "a text";
            const auto texts = textsTaken(oneOf);
            std::string out = "one of the texts";
            for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", \"" : " \"") + std::string(texts[i]) + "\"";
            return out;
        }
        case SettingKind::WholeNumber: return "a whole number" + range;
        case SettingKind::Number: return "a number" + range;
        case SettingKind::Flag: return "a flag (true or false)";
        case SettingKind::List: return "a list";
        case SettingKind::TextOrTexts: return "a text or a list of texts";
        case SettingKind::Texts: return "a list of texts";
        case SettingKind::NumberText: return "a number" + range + " (or a text that is one)";
        case SettingKind::FlagText: return "a flag (true or false, 0 or 1, or a text \"true\", \"false\", \"yes\", \"no\", \"1\" or \"0\")";
    }
    return "a value";
}

namespace {

std::mutex& slotMutex() {
    static std::mutex m;
    return m;
}
Settings*& slot() {
    static Settings* s = nullptr;
    return s;
}
// Instances dropped by reload() stay alive (references may still be held) until the process ends.
std::vector<std::unique_ptr<Settings>>& retiredSettings() {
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
        if (slot()) retiredSettings().emplace_back(slot());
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

std::optional<std::string> Settings::wrongMember(std::span<const SettingMember> members, std::string_view section) const {
    std::lock_guard lock(mutex_);
    const std::string file = file_.empty() ? std::string("the configuration") : file_;
    const Value* start = &root_;
    std::string shown;
    if (!section.empty()) {
        start = &root_.get(std::string(section));
        shown = shownName(std::string(section));
    }
    for (const SettingMember& member : members) {
        const auto parts = pathParts(member.path);
        if (auto wrong = firstWrong(*start, parts, shown, member)) return file + ": " + *wrong;
    }
    return std::nullopt;
}

std::optional<std::string> Settings::unknownMember(std::span<const std::string_view> known) const {
    const KnownPaths paths(known.begin(), known.end());
    std::lock_guard lock(mutex_);
    if (!root_.isDictionary()) return std::nullopt;
    auto unknown = firstUnknown(root_, {}, {}, paths);
    if (!unknown) return std::nullopt;
    return (file_.empty() ? std::string("the configuration") : file_) + ": " + *unknown;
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
