#pragma once

#include <map>
#include <string>
#include <vector>

namespace zephal {

// The SDK's resource bundle "ZephalMobileBundle" inside the host's main bundle: the
// localisation tables (English, the development language, and Vietnamese), the images and
// the nibs of the SDK's views, registered once per process.
class ZephalMobileBundle {
public:
    // Registers everything once; later calls do nothing.
    static void registerResources();

    // The default table ("Localizable") of a language ("en", "vi"); empty for others.
    static const std::map<std::string, std::string>& localizableStrings(const std::string& language);
    static std::vector<std::string> languages();
    // The image files of the bundle.
    static std::vector<std::string> imageNames();

private:
    static void registerNibs();
};

}  // namespace zephal
