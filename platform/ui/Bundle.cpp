/*
 * Keeps the main bundle and a process-wide registry of resource bundles. Each bundle also holds
 * its own info dictionary, string tables, images, nibs and storyboards, all registered in code.
 * Two locks are used: registryMutex guards the name-to-bundle map, and each bundle's mutex_ guards
 * its own data. Info and string changes advance the configuration epoch. Localisation first picks
 * the best language from the device's preferences, then looks the key up in that language's table.
 */
#include "platform/ui/Bundle.h"

#include <algorithm>

#include "platform/foundation/ConfigurationEpoch.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Locale.h"
#include "platform/ui/View.h"

namespace platform::ui {

using foundation::Value;

namespace {
const std::string kMainPath = "Orvella_IOS.app";
std::mutex& registryMutex() { static std::mutex m; return m; }
std::map<std::string, std::shared_ptr<Bundle>>& children() {
    static std::map<std::string, std::shared_ptr<Bundle>> m;
    return m;
}
}  // namespace

Bundle::Bundle(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path)) {}

std::shared_ptr<Bundle> Bundle::main() {
    // A function-local static, so the main bundle and its three info values are built once, on
    // first use.
    static std::shared_ptr<Bundle> b = [] {
        auto bundle = std::make_shared<Bundle>("Orvella_IOS", kMainPath);
        bundle->setInfoValue("CFBundleExecutable", "Orvella_IOS");
        bundle->setInfoValue("CFBundleShortVersionString", "1.0.0");
        bundle->setInfoValue("CFBundleVersion", "1");
        return bundle;
    }();
    return b;
}

std::shared_ptr<Bundle> Bundle::resourceBundle(const std::string& name) {
    std::lock_guard lock(registryMutex());
    // operator[] inserts an empty slot for a new name, which is then filled, so repeated calls
    // with the same name return the same bundle.
    auto& slot = children()[name];
    if (!slot) slot = std::make_shared<Bundle>(name, kMainPath + "/" + name + ".bundle");
    return slot;
}

std::shared_ptr<Bundle> Bundle::withPath(const std::string& path) {
    // The main bundle is never in the registry, so its path is checked first.
    if (path == kMainPath) return main();
    std::lock_guard lock(registryMutex());
    // Linear scan. A resource bundle named "x" has path main path + "/x.bundle", which is exactly
    // what pathForResource("x", "bundle") on the main bundle returns.
    for (auto& [name, bundle] : children())
        if (bundle->path() == path) return bundle;
    return nullptr;
}

std::string Bundle::bundleIdentifier() const {
    auto v = objectForInfoDictionaryKey("CFBundleIdentifier");
    if (v.isString()) return v.string();
    // With no CFBundleIdentifier set, the main bundle reads the setting, while any other bundle
    // gets a fixed prefix plus "." and its name.
    if (this == main().get())
        return foundation::Settings::shared().getString("app.bundle_identifier", "vn.orvella.ios");
    return "vn.orvella.ios." + name_;
}

void Bundle::setBundleIdentifier(const std::string& identifier) { setInfoValue("CFBundleIdentifier", identifier); }

Value Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return info_.get(key);
}

void Bundle::setInfoValue(const std::string& key, Value value) {
    std::lock_guard lock(mutex_);
    info_.set(key, std::move(value));
    foundation::ConfigurationEpoch::advance();
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type) const {
    std::string file = type.empty() ? name : name + "." + type;
    // Only the main bundle holds resource bundles, and they are looked up in the registry under
    // registryMutex, not mutex_.
    if (type == "bundle") {
        if (this != main().get()) return std::nullopt;
        std::lock_guard lock(registryMutex());
        if (children().count(name)) return path_ + "/" + file;
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    if (type == "nib" && nibs_.count(name)) return path_ + "/" + file;
    if (type == "storyboardc" && storyboards_.count(name)) return path_ + "/" + file;
    // An image matches by full file name or by bare name. For example, name "icon" with type "png"
    // is found whether it was registered as "icon.png" or "icon".
    if (images_.count(file) || images_.count(name)) return path_ + "/" + file;
    return std::nullopt;
}

void Bundle::setStrings(const std::string& language, const std::map<std::string, std::string>& strings,
                        const std::string& table) {
    std::lock_guard lock(mutex_);
    // An empty table name means "Localizable". New keys are merged into the table; existing keys
    // are overwritten and the others kept.
    auto& t = strings_[language][table.empty() ? "Localizable" : table];
    for (auto& [k, v] : strings) t[k] = v;
    foundation::ConfigurationEpoch::advance();
}

std::vector<std::string> Bundle::localizations() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // The map keeps languages sorted by name, so the result is in that order.
    for (auto& [lang, tables] : strings_) out.push_back(lang);
    return out;
}

// An exact match wins; failing that, language codes are compared on both sides. An empty result
// means nothing matched.
std::string Bundle::matchLanguage(const std::vector<std::string>& offered, const std::string& wanted) {
    for (auto& o : offered)
        if (o == wanted) return o;
    auto code = Locale::languageCode(wanted);
    for (auto& o : offered)
        if (o == code || Locale::languageCode(o) == code) return o;
    return {};
}

std::vector<std::string> Bundle::preferredLocalizations() const {
    auto offered = localizations();
    std::vector<std::string> out;
    for (auto& wanted : Locale::preferredLanguages()) {
        auto m = matchLanguage(offered, wanted);
        // Keeps the order of the device's preferences and skips languages already chosen.
        if (!m.empty() && std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
    }
    // The result is never empty: "en" if offered, else the first offered language, else "en" even
    // with no tables. localizedString relies on this when it calls front().
    if (out.empty()) {
        if (std::find(offered.begin(), offered.end(), "en") != offered.end()) out.push_back("en");
        else if (!offered.empty()) out.push_back(offered.front());
        else out.push_back("en");
    }
    return out;
}

std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& table) const {
    // Computed before taking mutex_, because localizations() locks the same non-recursive mutex
    // and would deadlock inside the lock.
    auto lang = preferredLocalizations().front();
    std::lock_guard lock(mutex_);
    auto l = strings_.find(lang);
    if (l != strings_.end()) {
        auto t = l->second.find(table.empty() ? "Localizable" : table);
        if (t != l->second.end()) {
            auto k = t->second.find(key);
            if (k != t->second.end()) return k->second;
        }
    }
    // A missing language, table or key all land here.
    return value.empty() ? key : value;
}

void Bundle::registerImage(const std::string& name, Size size, double scale) {
    std::lock_guard lock(mutex_);
    images_[name] = {size, scale};
}

bool Bundle::hasImage(const std::string& name) const { return imageInfo(name).has_value(); }

std::optional<std::pair<Size, double>> Bundle::imageInfo(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = images_.find(name);
    // A name without a dot is retried with ".png", so "ic_menu" also finds "ic_menu.png".
    if (it == images_.end() && name.find('.') == std::string::npos) it = images_.find(name + ".png");
    if (it == images_.end()) return std::nullopt;
    return it->second;
}

void Bundle::registerNib(const std::string& name, NibFactory factory) {
    std::lock_guard lock(mutex_);
    nibs_[name] = std::move(factory);
}

bool Bundle::hasNib(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return nibs_.count(name) > 0;
}

std::vector<foundation::ObjectRef> Bundle::loadNibNamed(const std::string& name, const foundation::ObjectRef& owner) const {
    NibFactory f;
    {
        std::lock_guard lock(mutex_);
        auto it = nibs_.find(name);
        if (it == nibs_.end()) return {};
        // The factory is copied so it can run after the lock is released.
        f = it->second;
    }
    // Outside the lock: factories may load further nibs.
    auto objects = f(owner);
    std::function<void(const std::shared_ptr<View>&)> awake = [&](const std::shared_ptr<View>& v) {
        // Iterates over a copy of the subviews, so an awakeFromNib that adds or removes subviews
        // does not invalidate the loop. Children are awoken before their parent.
        for (auto& s : std::vector<std::shared_ptr<View>>(v->subviews())) awake(s);
        v->awakeFromNib();
    };
    // Only returned objects that are Views are awoken; other objects are passed back untouched.
    for (auto& o : objects)
        if (auto v = std::dynamic_pointer_cast<View>(o)) awake(v);
    return objects;
}

void Bundle::registerStoryboard(const std::string& name, std::map<std::string, SceneFactory> scenes,
                                std::string initialIdentifier) {
    std::lock_guard lock(mutex_);
    // Registering an existing name replaces its scenes and initial identifier.
    storyboards_[name] = Board{std::move(scenes), std::move(initialIdentifier)};
}

bool Bundle::hasStoryboard(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return storyboards_.count(name) > 0;
}

std::optional<std::map<std::string, SceneFactory>> Bundle::storyboardScenes(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = storyboards_.find(name);
    if (it == storyboards_.end()) return std::nullopt;
    // Returns a copy of the scene map, made while the lock is held.
    return it->second.scenes;
}

std::string Bundle::storyboardInitialIdentifier(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = storyboards_.find(name);
    // An unknown storyboard and one registered without an initial identifier both give an empty
    // string.
    return it == storyboards_.end() ? std::string() : it->second.initial;
}

}  // namespace platform::ui
