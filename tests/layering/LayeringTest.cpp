// The layers point one way: platform <- Keystead <- ZephalMobileSDK (CommonFiles <- Requests <-
// Screens) <- Orvella_IOS (Resources, Services <- Screens/Kit, Screens/Base <- Screens <- App),
// and the stand-in services use nothing of the project but platform/foundation and the SDK's
// editor of signed XML (ZephalMobileSDK/SignedXML, a library of its own that uses nothing of the
// SDK or Keystead, so that the service reads signed XML as the device does). The SDK's
// resource bundle (Resources) is used by CommonFiles, so it stays as low: the screens register
// their nibs into it from above; the app's Resources likewise. This reads every source's
// includes and names each one that points the wrong way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Sources under `from` must not include a header under any of `forbidden`, unless it lies under
// one of `allowed`.
struct Rule {
    std::string from;
    std::vector<std::string> forbidden;
    std::vector<std::string> allowed;
};

const std::vector<Rule>& rules() {
    static const std::vector<Rule> table = {
        {"platform/", {"Keystead/", "ZephalMobileSDK/", "Orvella_IOS/", "services/"}, {}},
        {"Keystead/", {"ZephalMobileSDK/", "Orvella_IOS/", "services/"}, {}},
        {"ZephalMobileSDK/", {"Orvella_IOS/", "services/"}, {}},
        {"ZephalMobileSDK/CommonFiles/", {"ZephalMobileSDK/Requests/", "ZephalMobileSDK/Screens/"}, {}},
        {"ZephalMobileSDK/Requests/", {"ZephalMobileSDK/Screens/"}, {}},
        {"ZephalMobileSDK/Resources/", {"ZephalMobileSDK/Requests/", "ZephalMobileSDK/Screens/"}, {}},
        {"ZephalMobileSDK/SignedXML/", {"ZephalMobileSDK/", "Keystead/", "platform/"},
         {"ZephalMobileSDK/SignedXML/", "platform/foundation/"}},
        {"services/", {"platform/", "Keystead/", "ZephalMobileSDK/", "Orvella_IOS/"},
         {"platform/foundation/", "ZephalMobileSDK/SignedXML/"}},
        // The app: its fonts, images and the registration of its nibs (Resources) and its state,
        // networking and API clients (Services) at the bottom, each on its own; the UI kit and
        // the base screens on them; the screens above; start-up and wiring (App) on top.
        {"Orvella_IOS/Resources/", {"Orvella_IOS/Services/", "Orvella_IOS/Screens/", "Orvella_IOS/App/"}, {}},
        {"Orvella_IOS/Services/", {"Orvella_IOS/Resources/", "Orvella_IOS/Screens/", "Orvella_IOS/App/"}, {}},
        {"Orvella_IOS/Screens/Kit/", {"Orvella_IOS/Services/", "Orvella_IOS/Screens/"}, {"Orvella_IOS/Screens/Kit/"}},
        {"Orvella_IOS/Screens/Base/", {"Orvella_IOS/Services/", "Orvella_IOS/Screens/"},
         {"Orvella_IOS/Screens/Base/", "Orvella_IOS/Screens/Kit/"}},
        {"Orvella_IOS/Screens/", {"Orvella_IOS/App/"}, {}},
        // Home opens the side menu; the menu knows Home only as its delegate.
        {"Orvella_IOS/Screens/Menu/", {"Orvella_IOS/Screens/Home/"}, {}},
    };
    return table;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool isSource(const fs::path& path) {
    const auto extension = path.extension().string();
    return extension == ".h" || extension == ".hpp" || extension == ".cpp" || extension == ".cc";
}

// One include against the layers, as "file:line: includes header (sources under X must not
// include Y)".
std::vector<std::string> violations(const fs::path& root) {
    static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    std::vector<std::string> found;
    for (const auto& rule : rules()) {
        const fs::path dir = root / rule.from;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file() || !isSource(entry.path())) continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch match;
                if (!std::regex_search(line, match, include)) continue;
                const std::string header = match[1];
                auto under = [&](const std::string& prefix) { return startsWith(header, prefix); };
                if (std::any_of(rule.allowed.begin(), rule.allowed.end(), under)) continue;
                auto bad = std::find_if(rule.forbidden.begin(), rule.forbidden.end(), under);
                if (bad == rule.forbidden.end()) continue;
                std::string beyond;
                for (const auto& allowed : rule.allowed)
                    if (startsWith(allowed, *bad)) beyond += (beyond.empty() ? " beyond " : ", ") + allowed;
                found.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(number) +
                                ": includes " + header + " (sources under " + rule.from + " must not include " +
                                *bad + beyond + ")");
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST(Layering, IncludesPointOneWay) {
    const auto found = violations(ORVELLA_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << joined(found);
}

// Each rule catches an include that points the wrong way and lets the right ones pass.
TEST(Layering, EachRuleCatchesAWrongInclude) {
    struct Case {
        std::string file;
        std::string include;
        bool caught;
    };
    const Case cases[] = {
        {"platform/net/A.cpp", "#include \"Keystead/Utils.h\"", true},
        {"platform/ui/A.h", "#include <ZephalMobileSDK/Screens/ZephalManager.h>", true},
        {"platform/support/A.cpp", "  #  include \"services/pki/TestPki.h\"", true},
        {"platform/net/A.cpp", "#include \"platform/foundation/Value.h\"", false},
        {"Keystead/A.cpp", "#include \"ZephalMobileSDK/CommonFiles/ZephalConstants.h\"", true},
        {"Keystead/A.cpp", "#include \"Orvella_IOS/Services/AppPreferences.h\"", true},
        {"Keystead/A.cpp", "#include \"platform/security/SecKey.h\"", false},
        {"ZephalMobileSDK/Screens/A.cpp", "#include \"Orvella_IOS/Screens/Home.h\"", true},
        {"ZephalMobileSDK/Screens/A.cpp", "#include \"ZephalMobileSDK/Requests/AboutRequest.h\"", false},
        {"ZephalMobileSDK/CommonFiles/A.cpp", "#include \"ZephalMobileSDK/Screens/CustomAlertview.h\"", true},
        {"ZephalMobileSDK/CommonFiles/A.cpp", "#include \"ZephalMobileSDK/Requests/UserprofileModel.h\"", true},
        {"ZephalMobileSDK/Requests/A.cpp", "#include \"ZephalMobileSDK/Screens/ZephalBaseViewController.h\"", true},
        {"ZephalMobileSDK/Requests/A.cpp", "#include \"ZephalMobileSDK/CommonFiles/ZephalDefaults.h\"", false},
        {"ZephalMobileSDK/Resources/A.cpp", "#include \"ZephalMobileSDK/Screens/CustomAlertview.h\"", true},
        {"ZephalMobileSDK/Resources/A.cpp", "#include \"ZephalMobileSDK/Requests/AboutRequest.h\"", true},
        {"ZephalMobileSDK/Resources/A.cpp", "#include \"ZephalMobileSDK/CommonFiles/ZephalConstants.h\"", false},
        {"ZephalMobileSDK/Screens/A.cpp", "#include \"ZephalMobileSDK/Resources/ZephalMobileBundle.h\"", false},
        {"services/account/A.cpp", "#include \"platform/net/HTTPClient.h\"", true},
        {"services/account/A.cpp", "#include \"platform/foundation/Value.h\"", false},
        {"services/account/A.cpp", "#include \"services/pki/TestPki.h\"", false},
        {"services/remote_auth/A.cpp", "#include \"ZephalMobileSDK/SignedXML/SignedXMLEditor.h\"", false},
        {"services/remote_auth/A.cpp", "#include \"ZephalMobileSDK/CommonFiles/ZephalConstants.h\"", true},
        {"ZephalMobileSDK/SignedXML/A.cpp", "#include \"ZephalMobileSDK/CommonFiles/ZephalDefaults.h\"", true},
        {"ZephalMobileSDK/SignedXML/A.cpp", "#include \"Keystead/Utils.h\"", true},
        {"ZephalMobileSDK/SignedXML/A.cpp", "#include \"platform/net/HTTPClient.h\"", true},
        {"ZephalMobileSDK/SignedXML/A.cpp", "#include \"platform/foundation/Base64.h\"", false},
        {"Orvella_IOS/Screens/A.cpp", "#include \"ZephalMobileSDK/Screens/ZephalManager.h\"", false},
        // The app's layers.
        {"Orvella_IOS/Resources/A.cpp", "#include \"Orvella_IOS/Screens/Kit/EnumConstant.h\"", true},
        {"Orvella_IOS/Resources/A.cpp", "#include \"Orvella_IOS/Services/State/AppSettings.h\"", true},
        {"Orvella_IOS/Resources/A.cpp", "#include \"Orvella_IOS/App/OrvellaScreens.h\"", true},
        {"Orvella_IOS/Resources/A.cpp", "#include \"platform/ui/Bundle.h\"", false},
        {"Orvella_IOS/Services/Push/A.cpp", "#include \"Orvella_IOS/Screens/Home/HomeViewController.h\"", true},
        {"Orvella_IOS/Services/State/A.h", "#include \"Orvella_IOS/App/FCMNotification.h\"", true},
        {"Orvella_IOS/Services/API/A.cpp", "#include \"Orvella_IOS/Resources/OrvellaResources.h\"", true},
        {"Orvella_IOS/Services/Network/A.cpp", "#include \"Orvella_IOS/Services/State/AppSettings.h\"", false},
        {"Orvella_IOS/Screens/Kit/A.cpp", "#include \"Orvella_IOS/Services/State/AppSettings.h\"", true},
        {"Orvella_IOS/Screens/Kit/A.cpp", "#include \"Orvella_IOS/Screens/Base/BaseViewController.h\"", true},
        {"Orvella_IOS/Screens/Kit/A.cpp", "#include \"Orvella_IOS/Screens/Menu/OVMenuView.h\"", true},
        {"Orvella_IOS/Screens/Kit/A.cpp", "#include \"Orvella_IOS/App/OrvellaScreens.h\"", true},
        {"Orvella_IOS/Screens/Kit/A.cpp", "#include \"Orvella_IOS/Screens/Kit/ViewExtension.h\"", false},
        {"Orvella_IOS/Screens/Kit/A.cpp", "#include \"Orvella_IOS/Resources/OrvellaResources.h\"", false},
        {"Orvella_IOS/Screens/Base/A.cpp", "#include \"Orvella_IOS/Services/State/AppPreferences.h\"", true},
        {"Orvella_IOS/Screens/Base/A.cpp", "#include \"Orvella_IOS/Screens/Home/HomeViewController.h\"", true},
        {"Orvella_IOS/Screens/Base/A.cpp", "#include \"Orvella_IOS/Screens/Login/LoginViewController.h\"", true},
        {"Orvella_IOS/Screens/Base/A.cpp", "#include \"Orvella_IOS/Screens/Kit/OVToastView.h\"", false},
        {"Orvella_IOS/Screens/Base/A.cpp", "#include \"Orvella_IOS/Screens/Base/LoginStack.h\"", false},
        {"Orvella_IOS/Screens/Login/A.cpp", "#include \"Orvella_IOS/App/FCMNotification.h\"", true},
        {"Orvella_IOS/Screens/Login/A.cpp", "#include \"Orvella_IOS/Services/Push/PushToken.h\"", false},
        {"Orvella_IOS/Screens/Menu/A.cpp", "#include \"Orvella_IOS/Screens/Home/HomeViewController.h\"", true},
        {"Orvella_IOS/Screens/Menu/A.cpp", "#include \"Orvella_IOS/Screens/Password/ChangePasswordScreen.h\"", false},
        {"Orvella_IOS/Screens/Home/A.cpp", "#include \"Orvella_IOS/Screens/Menu/OVMenuView.h\"", false},
        {"Orvella_IOS/App/A.cpp", "#include \"Orvella_IOS/Screens/Home/HomeViewController.h\"", false},
        {"platform/net/A.cpp", "// #include \"Keystead/Utils.h\" is not an include", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.include);
        orvella::testing::TempDir root;
        const fs::path file = fs::path(root.path()) / c.file;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#pragma once\n\n" << c.include << "\n";
        const auto found = violations(root.path());
        if (!c.caught) {
            EXPECT_TRUE(found.empty()) << joined(found);
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << joined(found);
        EXPECT_TRUE(startsWith(found[0], c.file + ":3: includes ")) << found[0];
    }
}

}  // namespace
