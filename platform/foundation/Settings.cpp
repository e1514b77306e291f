#include "platform/foundation/Settings.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/foundation/ConfigurationEpoch.h"
#include "platform/foundation/DataDirectory.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/SharedState.h"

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

std::mutex& slotMutex() {
    static std::mutex m;
    return m;
}
Settings*& slot() {
    static Settings* s = nullptr;
    return s;
}
// Instances dropped by a reset stay alive (references may still be held) until the process ends.
std::vector<std::unique_ptr<Settings>>& retired() {
    static auto* r = new std::vector<std::unique_ptr<Settings>>();
    return *r;
}
}  // namespace

Settings& Settings::shared() {
    static const bool registered = [] {
        SharedState::registerReset("Settings", [] {
            std::lock_guard lock(slotMutex());
            if (slot()) retired().emplace_back(slot());
            slot() = nullptr;
            ConfigurationEpoch::advance();
        });
        return true;
    }();
    (void)registered;
    std::lock_guard lock(slotMutex());
    if (!slot()) slot() = new Settings();
    return *slot();
}

Settings::Settings() : root_(Dictionary{}) {
    const char* env = std::getenv("ORVELLA_CONFIG");
    std::string file = env && *env ? env : DataDirectory::file("config.json");
    loadFile(file);
}

bool Settings::loadFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    std::stringstream buf;
    buf << in.rdbuf();
    auto parsed = JSONSerialization::JSONObjectWithData(buf.str());
    if (!parsed || !parsed->isDictionary()) return false;
    {
        std::lock_guard lock(mutex_);
        root_ = std::move(*parsed);
    }
    ConfigurationEpoch::advance();
    return true;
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
