#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

class ViewController;

// Builds the objects of a nib: views with their subviews, outlets connected on the owner, tags
// and actions set. The first object is the nib's first top-level object.
using NibFactory = std::function<std::vector<foundation::ObjectRef>(const foundation::ObjectRef& owner)>;
// Builds the view controller of a storyboard scene.
using SceneFactory = std::function<std::shared_ptr<ViewController>()>;

// A bundle of resources: the host application's main bundle, and resource bundles inside it
// (the SDK's "ZephalMobileBundle"). Resources are registered in code: localisation tables per
// language, images, nibs and storyboards (C++ factories). Registrations are process
// resources: they last as long as the process. Thread-safe.
class Bundle : public foundation::Object {
public:
    // The host application's bundle (path "Orvella_IOS.app", identifier from the setting
    // "app.bundle_identifier", default "vn.orvella.ios").
    static std::shared_ptr<Bundle> main();
    // The resource bundle at a path that pathForResource(name, "bundle") gave; nullptr when
    // there is none.
    static std::shared_ptr<Bundle> withPath(const std::string& path);
    // Creates (or returns) the resource bundle <name>.bundle inside the main bundle.
    static std::shared_ptr<Bundle> resourceBundle(const std::string& name);

    std::string className() const override { return "Bundle"; }
    std::string description() const override { return path_; }

    const std::string& path() const { return path_; }
    const std::string& name() const { return name_; }
    std::string bundleIdentifier() const;
    void setBundleIdentifier(const std::string& identifier);
    // The info dictionary ("CFBundleIdentifier", "CFBundleExecutable",
    // "CFBundleShortVersionString", "CFBundleVersion", ...).
    foundation::Value objectForInfoDictionaryKey(const std::string& key) const;
    void setInfoValue(const std::string& key, foundation::Value value);

    // "<path>/<name>.<type>" when the resource exists: a resource bundle (type "bundle"), an
    // image, a nib (type "nib") or a storyboard (type "storyboardc"); absent otherwise.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;

    // Localisation. Tables are per language ("en", "vi", ...); the default table is
    // "Localizable". The development language is "en".
    void setStrings(const std::string& language, const std::map<std::string, std::string>& strings,
                    const std::string& table = "Localizable");
    std::vector<std::string> localizations() const;
    // The bundle's languages in the order of the device's preferred languages: the best match
    // first (a language tag also matches its language code), else the development language.
    std::vector<std::string> preferredLocalizations() const;
    // The text of the key in the table of the best language. A missing key gives the value
    // when it is not empty, else the key itself.
    std::string localizedString(const std::string& key, const std::string& value = "",
                                const std::string& table = "") const;

    // Images inside this bundle, by file name ("back_icon_arrow.png") or asset name ("ic_menu").
    void registerImage(const std::string& name, Size size, double scale = 1.0);
    bool hasImage(const std::string& name) const;
    std::optional<std::pair<Size, double>> imageInfo(const std::string& name) const;

    // Nibs and storyboards.
    void registerNib(const std::string& name, NibFactory factory);
    bool hasNib(const std::string& name) const;
    // The nib's objects built with the owner; empty when there is no such nib. After the
    // factory ran, every view it returned and their subviews receive awakeFromNib (subviews
    // first); factories must not call it themselves.
    std::vector<foundation::ObjectRef> loadNibNamed(const std::string& name, const foundation::ObjectRef& owner) const;
    void registerStoryboard(const std::string& name, std::map<std::string, SceneFactory> scenes,
                            std::string initialIdentifier = {});
    bool hasStoryboard(const std::string& name) const;
    std::optional<std::map<std::string, SceneFactory>> storyboardScenes(const std::string& name) const;
    std::string storyboardInitialIdentifier(const std::string& name) const;

    Bundle(std::string name, std::string path);

private:
    static std::string matchLanguage(const std::vector<std::string>& offered, const std::string& wanted);

    mutable std::mutex mutex_;
    std::string name_;
    std::string path_;
    foundation::Value info_;
    std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> strings_;  // lang -> table -> key
    std::map<std::string, std::pair<Size, double>> images_;
    std::map<std::string, NibFactory> nibs_;
    struct Board {
        std::map<std::string, SceneFactory> scenes;
        std::string initial;
    };
    std::map<std::string, Board> storyboards_;
};

}  // namespace platform::ui
