// The layers point one way: platform <- Keystead <- ZephalMobileSDK <- Orvella_IOS, and the
// stand-in services use nothing of the project but platform/foundation and the SDK's editor of
// signed XML (ZephalMobileSDK/SignedXML, a library of its own that uses nothing of the SDK or
// Keystead, so that the service reads signed XML as the device does). Inside, each folder that
// has an order keeps it: its entries (sub-folders, or the units of its files) stand in layers,
// and an entry includes only entries of the layers below its own, so no include runs back up
// and no two entries include each other round a loop. No folder, ordered or not, holds a loop of
// includes between its entries but the ones known today, listed below until they are undone.
// Every include is written from the source root, never relative to the including file. This
// reads every source's includes and names each one that breaks a rule; the rules are the tables
// below.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "layering/Includes.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using layering::entryOf;
using layering::startsWith;

// ---- The rules --------------------------------------------------------------------------------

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
        // The SDK's editor of signed XML stands below the rest of the SDK (its order keeps it from
        // the SDK's other folders) and on nothing of Keystead or the platform but the foundation.
        {"ZephalMobileSDK/SignedXML/", {"Keystead/", "platform/"}, {"platform/foundation/"}},
        {"services/", {"platform/", "Keystead/", "ZephalMobileSDK/", "Orvella_IOS/"},
         {"platform/foundation/", "ZephalMobileSDK/SignedXML/"}},
        // The app's UI kit and base screens stand on Resources alone: what they need of the app's
        // state is given to them by the wiring (App/OrvellaScreens).
        {"Orvella_IOS/Screens/Kit/", {"Orvella_IOS/Services/"}, {}},
        {"Orvella_IOS/Screens/Base/", {"Orvella_IOS/Services/"}, {}},
    };
    return table;
}

// The entries of `folder` stand in `layers`, the bottom one first. An entry is a sub-folder
// ("Kit/") or, for the files right inside the folder, the unit of one name ("ZephalManager" for
// ZephalManager.h and ZephalManager.cpp; "Name*" for a unit whose sources all begin with Name).
// Sources of an entry include entries of lower layers only: not one of the same layer, not one
// above. Every source of the folder must lie in a listed entry, so that a new one is placed.
struct Order {
    std::string folder;
    std::vector<std::vector<std::string>> layers;
};

const std::vector<Order>& orders() {
    static const std::vector<Order> table = {
        // The platform's areas, as they use each other.
        {"platform/",
         {{"foundation/"},
          {"device/", "net/"},
          {"localauth/", "ui/"},
          {"media/", "security/", "web/"},
          {"support/"},
          {"display/", "notify/"}}},
        // The SDK: the resource bundle (texts, images, the nibs' registrations) at the bottom, the
        // session object and what it shares above it, the requests, the approval of a request,
        // the screens on top.
        {"ZephalMobileSDK/", {{"SignedXML/", "Resources/"}, {"CommonFiles/"}, {"Requests/"}, {"Approval/"}, {"Screens/"}}},
        // The approval: its outcome and the two parts it is given, the steps, and the SDK's own
        // signer (the key library) and sender (the signed-result request).
        {"ZephalMobileSDK/Approval/",
         {{"ApprovalOutcome", "ApprovalSigner", "ApprovalSender"}, {"Approval", "KeysteadApprovalSigner", "SignedResultSender"}}},
        // The SDK's screens: the parts they share, the base screen, the views and cells, the
        // screens (each below the screens that open it), the nibs' registration and the facade.
        {"ZephalMobileSDK/Screens/",
         {{"CallBackListener", "ZephalEntryRoute", "ZephalNibLayout", "ZephalOpenings", "ZephalStepsUnderWay", "ZPTimerControlClass"},
          {"ZephalBaseViewController", "ZephalDeviceDeregistration"},
          {"AboutTableCell", "AppSettingsTableCell", "CustomAlertview", "CustomAlertviewTQW", "GetMobileNumberView",
           "GetOTPOnAuthenticationView", "LoginTableViewCell", "PendingAuthCellOne", "PendingAuthCellTwo",
           "SideMenuCustomCell", "ZephalTabBarButtonsView"},
          {"QRScannerController", "ZPPendingAuthRequestListController*"},
          {"ZephalOTPViewController"},
          {"ZephalSDKMainViewController"},
          {"ZephalScreenResources"},
          {"ZephalManager"}}},
        // The app: fonts and images, and the services, at the bottom; the screens; start-up and
        // wiring; the program.
        {"Orvella_IOS/", {{"Resources/", "Services/"}, {"Screens/"}, {"App/"}, {"main"}}},
        {"Orvella_IOS/Services/", {{"State/"}, {"Network/"}, {"API/"}, {"Push/"}}},
        // The kit, the base screens, then each screen below the screens that open it: log-in opens
        // the password screens, the menu the password change, Home the menu.
        {"Orvella_IOS/Screens/", {{"Kit/"}, {"Base/"}, {"Password/"}, {"Login/", "Menu/"}, {"Home/"}}},
        // The stand-in services: the test PKI, what the services share, each service.
        {"services/", {{"pki/"}, {"common/"}, {"account/", "remote_auth/"}}},
    };
    return table;
}

// Where every include must be written from the source root: the shipped trees refuse an include
// found beside the including file as well as any path through "." or "..", the tests and
// benchmarks (whose helpers sit beside them) only the latter.
const std::vector<std::string> kShippedTrees = {"platform/", "Keystead/", "ZephalMobileSDK/", "Orvella_IOS/", "services/"};
const std::vector<std::string> kTestTrees = {"tests/", "bench/"};

// The loops of includes that stand today in folders without an order, each as the entries of one
// knot of its folder's drawing (include-drawing FOLDER). A loop ties its entries together: none
// can be read, tested or changed without the others. Every other folder holds none, and no new
// one may appear; a loop listed here that is no longer found exactly as listed fails too, so that
// the list only shrinks and stays true (list what is left of a loop that was partly undone).
struct Knot {
    std::string folder;
    std::vector<std::string> entries;  // sorted
};

const std::vector<Knot>& knownKnots() {
    static const std::vector<Knot> table = {
        {"Orvella_IOS/Services/Network/", {"BaseAPIFetcher", "RouterNetworkService"}},
        {"platform/foundation/", {"Clock", "VirtualClock"}},
        {"platform/foundation/", {"RunLoop", "Timer"}},
        {"platform/media/", {"CaptureMetadataOutput", "CaptureSession"}},
        {"platform/security/", {"SecKey", "SecKeyImpl"}},
        {"platform/ui/",
         {"AlertView", "Application", "BarButtonItem", "Bundle", "Button", "Control", "GestureRecognizer", "Image",
          "ImageView", "Label", "LayoutConstraint", "NavigationBar", "NavigationController", "NavigationItem",
          "TabBarController", "View", "ViewController", "Window"}},
        {"services/remote_auth/", {"Outbox", "RemoteAuthRoutes", "RemoteAuthService", "ServiceState"}},
    };
    return table;
}

// ---- The checks ---------------------------------------------------------------------------------

std::string where(const layering::Include& include) {
    return include.file + ":" + std::to_string(include.line) + ": includes " + include.header;
}

std::vector<std::string> ruleViolations(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& rule : rules())
        for (const auto& include : layering::includesUnder(root, rule.from)) {
            auto under = [&](const std::string& prefix) { return startsWith(include.header, prefix); };
            if (std::any_of(rule.allowed.begin(), rule.allowed.end(), under)) continue;
            auto bad = std::find_if(rule.forbidden.begin(), rule.forbidden.end(), under);
            if (bad == rule.forbidden.end()) continue;
            std::string beyond;
            for (const auto& allowed : rule.allowed)
                if (startsWith(allowed, *bad)) beyond += (beyond.empty() ? " beyond " : ", ") + allowed;
            found.push_back(where(include) + " (sources under " + rule.from + " must not include " + *bad + beyond + ")");
        }
    return found;
}

struct Place {
    std::size_t layer;
    std::string name;
};

// The listed entry an entry of the order's folder belongs to: the same name, or for a file unit
// the longest "Name*" its name begins with.
std::optional<Place> placeOf(const Order& order, const std::string& entry) {
    std::optional<Place> best;
    for (std::size_t layer = 0; layer < order.layers.size(); ++layer)
        for (const auto& name : order.layers[layer]) {
            if (name == entry) return Place{layer, name};
            const bool unit = !name.empty() && name.back() == '*' && !entry.empty() && entry.back() != '/';
            if (unit && startsWith(entry, name.substr(0, name.size() - 1)) && (!best || name.size() > best->name.size()))
                best = Place{layer, name};
        }
    return best;
}

std::vector<std::string> orderViolations(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& order : orders()) {
        const fs::path dir = root / order.folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& file : fs::recursive_directory_iterator(dir)) {
            if (!file.is_regular_file() || !layering::isSource(file.path())) continue;
            const std::string path = fs::relative(file.path(), root).generic_string();
            const std::string entry = entryOf(path, order.folder);
            if (!placeOf(order, entry)) found.push_back(path + ": " + entry + " is in no layer of " + order.folder);
        }
        for (const auto& include : layering::includesUnder(root, order.folder)) {
            const std::string to = entryOf(include.header, order.folder);
            if (to.empty()) continue;
            const auto from = placeOf(order, entryOf(include.file, order.folder));
            if (!from) continue;  // named above
            const auto target = placeOf(order, to);
            if (!target) {
                found.push_back(where(include) + " (in " + order.folder + ", " + to + " is in no layer)");
            } else if (target->name == from->name) {
                continue;
            } else if (target->layer == from->layer) {
                found.push_back(where(include) + " (in " + order.folder + ", " + from->name + " and " + target->name +
                                " share a layer: neither includes the other)");
            } else if (target->layer > from->layer) {
                found.push_back(where(include) + " (in " + order.folder + ", " + target->name + " lies in a layer above " +
                                from->name + ")");
            }
        }
    }
    return found;
}

std::vector<std::string> relativeViolations(const fs::path& root) {
    std::vector<std::string> found;
    auto check = [&](const std::string& tree, bool beside) {
        for (const auto& include : layering::includesUnder(root, tree)) {
            bool relative = false;
            for (const auto& part : fs::path(include.header)) relative = relative || part == "." || part == "..";
            // A quoted include is looked up beside the including file first: one found there
            // would be read past every folder rule above.
            if (beside && include.quoted) relative = relative || fs::exists((root / include.file).parent_path() / include.header);
            if (relative) found.push_back(where(include) + " relatively (write it from the source root)");
        }
    };
    for (const auto& tree : kShippedTrees) check(tree, true);
    for (const auto& tree : kTestTrees) check(tree, false);
    return found;
}

std::string listed(const std::vector<std::string>& entries) {
    std::string out;
    for (const auto& entry : entries) out += (out.empty() ? "" : ", ") + entry;
    return out;
}

// Every folder of the shipped trees, the tests and the benchmarks, drawn one level down: a knot
// that is not a known one is refused with the includes that make it, and a known one that is not
// found as listed is named.
std::vector<std::string> knotViolations(const fs::path& root, const std::vector<Knot>& known) {
    std::vector<std::string> found;
    std::vector<Knot> seen;
    std::vector<std::string> trees = kShippedTrees;
    trees.insert(trees.end(), kTestTrees.begin(), kTestTrees.end());
    for (const auto& tree : trees) {
        const auto sources = layering::sourcesUnder(root, tree);
        const auto includes = layering::includesUnder(root, tree);
        std::set<std::string> folders;
        for (const auto& source : sources)
            for (auto dir = fs::path(source).parent_path(); !dir.empty(); dir = dir.parent_path())
                if (startsWith(dir.generic_string() + "/", tree)) folders.insert(dir.generic_string() + "/");
        for (const auto& folder : folders) {
            const auto drawing = layering::draw(sources, includes, folder);
            for (const auto& knot : drawing.knots) {
                seen.push_back({folder, knot});
                if (std::any_of(known.begin(), known.end(),
                                [&](const Knot& k) { return k.folder == folder && k.entries == knot; }))
                    continue;
                std::string how;
                for (const auto& include : includes) {
                    const std::string from = entryOf(include.file, folder), to = entryOf(include.header, folder);
                    if (from != to && std::binary_search(knot.begin(), knot.end(), from) &&
                        std::binary_search(knot.begin(), knot.end(), to))
                        how += "\n    " + where(include);
                }
                found.push_back(folder + ": " + listed(knot) +
                                " include each other round a loop (put what they share in a unit below them):" + how);
            }
        }
    }
    for (const auto& k : known)
        if (std::none_of(seen.begin(), seen.end(), [&](const Knot& s) { return s.folder == k.folder && s.entries == k.entries; }))
            found.push_back(k.folder + ": the known loop of " + listed(k.entries) +
                            " is not there as listed: take it off the known loops, or list what is left of it");
    return found;
}

std::vector<std::string> violations(const fs::path& root, const std::vector<Knot>& known = {}) {
    std::vector<std::string> found = ruleViolations(root);
    for (auto more : {orderViolations(root), relativeViolations(root), knotViolations(root, known)})
        found.insert(found.end(), more.begin(), more.end());
    std::sort(found.begin(), found.end());
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// A tree of the given files in a fresh directory; each file holds one line of source.
using Files = std::vector<std::pair<std::string, std::string>>;

struct SmallTree {
    orvella::testing::TempDir dir;
    explicit SmallTree(const Files& files) {
        for (const auto& [name, line] : files) {
            const fs::path file = fs::path(dir.path()) / name;
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "#pragma once\n\n" << line << "\n";
        }
    }
    fs::path root() const { return dir.path(); }
};

// ---- The tests ---------------------------------------------------------------------------------

TEST(Layering, IncludesPointOneWay) {
    const auto found = violations(ORVELLA_SOURCE_DIR, knownKnots());
    EXPECT_TRUE(found.empty()) << joined(found);
}

// Each rule refuses an include that breaks it, with the reason, and lets the right ones pass:
// one source with one include, in a small tree of its own. An empty refusal means allowed.
TEST(Layering, EachRuleRefusesItsForbiddenInclude) {
    struct Case {
        std::string file;
        std::string include;
        std::string refusal;
    };
    const Case cases[] = {
        // From one tree to another.
        {"platform/net/A.cpp", "#include \"Keystead/Utils.h\"", "must not include Keystead/"},
        {"platform/ui/A.h", "#include <ZephalMobileSDK/Screens/ZephalManager.h>", "must not include ZephalMobileSDK/"},
        {"platform/support/A.cpp", "  #  include \"services/pki/TestPki.h\"", "must not include services/"},
        {"Keystead/A.cpp", "#include \"ZephalMobileSDK/CommonFiles/ZephalConstants.h\"", "must not include ZephalMobileSDK/"},
        {"Keystead/A.cpp", "#include \"Orvella_IOS/Services/State/AppPreferences.h\"", "must not include Orvella_IOS/"},
        {"Keystead/A.cpp", "#include \"platform/security/SecKey.h\"", ""},
        {"ZephalMobileSDK/Screens/ZephalManager.cpp", "#include \"Orvella_IOS/Screens/Home.h\"", "must not include Orvella_IOS/"},
        {"services/account/A.cpp", "#include \"platform/net/HTTPClient.h\"",
         "must not include platform/ beyond platform/foundation/"},
        {"services/account/A.cpp", "#include \"platform/foundation/Value.h\"", ""},
        {"services/remote_auth/A.cpp", "#include \"ZephalMobileSDK/SignedXML/SignedXMLEditor.h\"", ""},
        {"services/remote_auth/A.cpp", "#include \"ZephalMobileSDK/CommonFiles/ZephalConstants.h\"",
         "must not include ZephalMobileSDK/ beyond"},
        {"ZephalMobileSDK/SignedXML/A.cpp", "#include \"ZephalMobileSDK/CommonFiles/ZephalDefaults.h\"",
         "CommonFiles/ lies in a layer above SignedXML/"},
        {"ZephalMobileSDK/SignedXML/A.cpp", "#include \"Keystead/Utils.h\"", "must not include Keystead/"},
        {"ZephalMobileSDK/SignedXML/A.cpp", "#include \"platform/net/HTTPClient.h\"", "must not include platform/"},
        {"ZephalMobileSDK/SignedXML/A.cpp", "#include \"platform/foundation/Base64.h\"", ""},
        {"Orvella_IOS/Screens/Home/A.cpp", "#include \"ZephalMobileSDK/Screens/ZephalManager.h\"", ""},
        // The platform's areas.
        {"platform/foundation/A.h", "#include \"platform/ui/View.h\"", "ui/ lies in a layer above foundation/"},
        {"platform/net/A.cpp", "#include \"platform/device/DeviceProfile.h\"", "net/ and device/ share a layer"},
        {"platform/net/A.cpp", "#include \"platform/foundation/Value.h\"", ""},
        {"platform/display/A.cpp", "#include \"platform/support/SystemLog.h\"", ""},
        {"platform/sound/A.cpp", "#include \"platform/foundation/Value.h\"", "sound/ is in no layer of platform/"},
        // The SDK's folders and its screens.
        {"ZephalMobileSDK/CommonFiles/A.cpp", "#include \"ZephalMobileSDK/Screens/CustomAlertview.h\"",
         "Screens/ lies in a layer above CommonFiles/"},
        {"ZephalMobileSDK/CommonFiles/A.cpp", "#include \"ZephalMobileSDK/Requests/UserprofileModel.h\"",
         "Requests/ lies in a layer above CommonFiles/"},
        {"ZephalMobileSDK/Requests/A.cpp", "#include \"ZephalMobileSDK/Screens/ZephalBaseViewController.h\"",
         "Screens/ lies in a layer above Requests/"},
        {"ZephalMobileSDK/Requests/A.cpp", "#include \"ZephalMobileSDK/CommonFiles/ZephalDefaults.h\"", ""},
        {"ZephalMobileSDK/Approval/Approval.cpp", "#include \"ZephalMobileSDK/Screens/ZephalBaseViewController.h\"",
         "Screens/ lies in a layer above Approval/"},
        {"ZephalMobileSDK/Requests/A.cpp", "#include \"ZephalMobileSDK/Approval/Approval.h\"",
         "Approval/ lies in a layer above Requests/"},
        {"ZephalMobileSDK/Screens/ZPPendingAuthRequestListControllerSigning.cpp", "#include \"ZephalMobileSDK/Approval/Approval.h\"", ""},
        {"ZephalMobileSDK/Approval/Approval.cpp", "#include \"ZephalMobileSDK/Approval/SignedResultSender.h\"",
         "Approval and SignedResultSender share a layer"},
        {"ZephalMobileSDK/Approval/SignedResultSender.cpp", "#include \"ZephalMobileSDK/Requests/StatusOfRemoteAuthRequest.h\"", ""},
        {"ZephalMobileSDK/Resources/A.cpp", "#include \"ZephalMobileSDK/CommonFiles/ZephalConstants.h\"",
         "CommonFiles/ lies in a layer above Resources/"},
        {"ZephalMobileSDK/CommonFiles/A.cpp", "#include \"ZephalMobileSDK/Resources/ZephalMobileBundle.h\"", ""},
        {"ZephalMobileSDK/Screens/ZephalSDKMainViewController.cpp", "#include \"ZephalMobileSDK/Requests/AboutRequest.h\"", ""},
        {"ZephalMobileSDK/Screens/ZephalBaseViewController.cpp", "#include \"ZephalMobileSDK/Screens/ZephalManager.h\"",
         "ZephalManager lies in a layer above ZephalBaseViewController"},
        {"ZephalMobileSDK/Screens/CustomAlertview.cpp", "#include \"ZephalMobileSDK/Screens/ZephalOTPViewController.h\"",
         "ZephalOTPViewController lies in a layer above CustomAlertview"},
        {"ZephalMobileSDK/Screens/QRScannerController.cpp",
         "#include \"ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h\"",
         "QRScannerController and ZPPendingAuthRequestListController* share a layer"},
        {"ZephalMobileSDK/Screens/CustomAlertview.cpp", "#include \"ZephalMobileSDK/Screens/CustomAlertviewTQW.h\"",
         "CustomAlertview and CustomAlertviewTQW share a layer"},
        {"ZephalMobileSDK/Screens/ZephalOTPViewController.cpp", "#include \"ZephalMobileSDK/Screens/QRScannerController.h\"", ""},
        {"ZephalMobileSDK/Screens/ZPPendingAuthRequestListControllerPush.cpp",
         "#include \"ZephalMobileSDK/Screens/ZPPendingAuthRequestListController.h\"", ""},
        {"ZephalMobileSDK/Screens/NewScreen.cpp", "#include \"platform/ui/View.h\"",
         "NewScreen is in no layer of ZephalMobileSDK/Screens/"},
        // The app's folders.
        {"Orvella_IOS/Resources/A.cpp", "#include \"Orvella_IOS/Screens/Kit/EnumConstant.h\"",
         "Screens/ lies in a layer above Resources/"},
        {"Orvella_IOS/Resources/A.cpp", "#include \"Orvella_IOS/Services/State/AppSettings.h\"",
         "Resources/ and Services/ share a layer"},
        {"Orvella_IOS/Resources/A.cpp", "#include \"Orvella_IOS/App/OrvellaScreens.h\"", "App/ lies in a layer above Resources/"},
        {"Orvella_IOS/Resources/A.cpp", "#include \"platform/ui/Bundle.h\"", ""},
        {"Orvella_IOS/Services/Push/A.cpp", "#include \"Orvella_IOS/Screens/Home/HomeViewController.h\"",
         "Screens/ lies in a layer above Services/"},
        {"Orvella_IOS/Services/State/A.h", "#include \"Orvella_IOS/App/FCMNotification.h\"", "App/ lies in a layer above Services/"},
        {"Orvella_IOS/Screens/Login/A.cpp", "#include \"Orvella_IOS/App/FCMNotification.h\"", "App/ lies in a layer above Screens/"},
        {"Orvella_IOS/App/A.cpp", "#include \"Orvella_IOS/Screens/Home/HomeViewController.h\"", ""},
        {"Orvella_IOS/App/A.cpp", "#include \"Orvella_IOS/main.h\"", "main lies in a layer above App/"},
        // The app's services.
        {"Orvella_IOS/Services/State/A.h", "#include \"Orvella_IOS/Services/API/UserInfoAPIResponse.h\"",
         "API/ lies in a layer above State/"},
        {"Orvella_IOS/Services/State/A.h", "#include \"Orvella_IOS/Services/Network/Result.h\"", "Network/ lies in a layer above State/"},
        {"Orvella_IOS/Services/API/A.cpp", "#include \"Orvella_IOS/Services/Push/PushToken.h\"", "Push/ lies in a layer above API/"},
        {"Orvella_IOS/Services/Network/A.cpp", "#include \"Orvella_IOS/Services/State/AppSettings.h\"", ""},
        {"Orvella_IOS/Services/Push/A.cpp", "#include \"Orvella_IOS/Services/API/NimbrelAPI.h\"", ""},
        // The app's screens.
        {"Orvella_IOS/Screens/Kit/A.cpp", "#include \"Orvella_IOS/Services/State/AppSettings.h\"",
         "must not include Orvella_IOS/Services/"},
        {"Orvella_IOS/Screens/Kit/A.cpp", "#include \"Orvella_IOS/Screens/Base/BaseViewController.h\"", "Base/ lies in a layer above Kit/"},
        {"Orvella_IOS/Screens/Kit/A.cpp", "#include \"Orvella_IOS/Screens/Menu/OVMenuView.h\"", "Menu/ lies in a layer above Kit/"},
        {"Orvella_IOS/Screens/Kit/A.cpp", "#include \"Orvella_IOS/Resources/OrvellaResources.h\"", ""},
        {"Orvella_IOS/Screens/Base/A.cpp", "#include \"Orvella_IOS/Services/State/AppPreferences.h\"",
         "must not include Orvella_IOS/Services/"},
        {"Orvella_IOS/Screens/Base/A.cpp", "#include \"Orvella_IOS/Screens/Login/LoginViewController.h\"",
         "Login/ lies in a layer above Base/"},
        {"Orvella_IOS/Screens/Base/A.cpp", "#include \"Orvella_IOS/Screens/Kit/OVToastView.h\"", ""},
        {"Orvella_IOS/Screens/Password/A.cpp", "#include \"Orvella_IOS/Screens/Login/LoginViewController.h\"",
         "Login/ lies in a layer above Password/"},
        {"Orvella_IOS/Screens/Menu/A.cpp", "#include \"Orvella_IOS/Screens/Home/HomeViewController.h\"", "Home/ lies in a layer above Menu/"},
        {"Orvella_IOS/Screens/Login/A.cpp", "#include \"Orvella_IOS/Screens/Menu/OVMenuView.h\"", "Login/ and Menu/ share a layer"},
        {"Orvella_IOS/Screens/Login/A.cpp", "#include \"Orvella_IOS/Screens/Password/AppUtils.h\"", ""},
        {"Orvella_IOS/Screens/Home/A.cpp", "#include \"Orvella_IOS/Screens/Menu/OVMenuView.h\"", ""},
        {"Orvella_IOS/Screens/Settings/A.cpp", "#include \"Orvella_IOS/Screens/Kit/OVButton.h\"",
         "Settings/ is in no layer of Orvella_IOS/Screens/"},
        // The stand-in services.
        {"services/pki/A.cpp", "#include \"services/common/ServiceProgram.h\"", "common/ lies in a layer above pki/"},
        {"services/account/A.cpp", "#include \"services/remote_auth/RemoteAuthService.h\"", "account/ and remote_auth/ share a layer"},
        {"services/remote_auth/A.cpp", "#include \"services/pki/TestPki.h\"", ""},
        // Relative includes, and what is not an include.
        {"Orvella_IOS/Screens/Kit/A.cpp", "#include \"../../Services/State/AppSettings.h\"", "relatively"},
        {"platform/ui/A.cpp", "#include \"platform/ui/../foundation/Value.h\"", "relatively"},
        {"tests/app/A.cpp", "#include \"../support/TestEnvironment.h\"", "relatively"},
        {"bench/A.cpp", "#include <./BenchSupport.h>", "relatively"},
        {"platform/net/A.cpp", "// #include \"Keystead/Utils.h\" is not an include", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.include);
        SmallTree tree({{c.file, c.include}});
        const auto found = violations(tree.root());
        if (c.refusal.empty()) {
            EXPECT_TRUE(found.empty()) << joined(found);
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << joined(found);
        EXPECT_TRUE(startsWith(found[0], c.file + ":")) << found[0];
        EXPECT_NE(found[0].find(c.refusal), std::string::npos) << found[0];
    }
}

// A quoted include is looked up beside its file first: in the shipped trees one found there is
// refused, since it would escape the folder rules; the tests keep their helpers beside them.
TEST(Layering, AnIncludeFoundBesideItsFileIsRefusedInShippedCode) {
    {
        SmallTree tree({{"ZephalMobileSDK/Screens/CustomAlertview.cpp", "#include \"ZephalManager.h\""},
                        {"ZephalMobileSDK/Screens/ZephalManager.h", ""}});
        const auto found = violations(tree.root());
        ASSERT_EQ(found.size(), 1u) << joined(found);
        EXPECT_EQ(found[0], "ZephalMobileSDK/Screens/CustomAlertview.cpp:3: includes ZephalManager.h relatively (write it "
                            "from the source root)");
    }
    {
        SmallTree tree({{"tests/sdk/A.cpp", "#include \"SdkTestSupport.h\""}, {"tests/sdk/SdkTestSupport.h", ""}});
        EXPECT_TRUE(violations(tree.root()).empty());
    }
    {
        // A library's own quoted include that is not beside the file.
        SmallTree tree(Files{{"services/common/A.cpp", "#include \"httplib.h\""}});
        EXPECT_TRUE(violations(tree.root()).empty());
    }
}

// A loop of includes is refused in every folder, ordered or not, with its entries and the
// includes that make it.
TEST(Layering, ALoopOfIncludesIsRefusedInAnyFolder) {
    struct Case {
        Files files;
        std::string refusal;
    };
    const Case cases[] = {
        {{{"Keystead/DerWriter.h", "#include \"Keystead/CertificateSigningRequest.h\""},
          {"Keystead/CertificateSigningRequest.cpp", "#include \"Keystead/DerWriter.h\""}},
         "Keystead/: CertificateSigningRequest, DerWriter include each other round a loop"},
        {{{"platform/net/HTTPHeaders.h", "#include \"platform/net/HTTPClient.h\""},
          {"platform/net/HTTPClient.h", "#include \"platform/net/HTTPHeaders.h\""}},
         "platform/net/: HTTPClient, HTTPHeaders include each other round a loop"},
        {{{"services/common/ConnectionPool.h", "#include \"services/common/HttpsServer.h\""},
          {"services/common/HttpsServer.cpp", "#include \"services/common/ConnectionPool.h\""}},
         "services/common/: ConnectionPool, HttpsServer include each other round a loop"},
        {{{"Orvella_IOS/Screens/Password/PasswordForm.h", "#include \"Orvella_IOS/Screens/Password/ChangePasswordViewController.h\""},
          {"Orvella_IOS/Screens/Password/ChangePasswordViewController.cpp", "#include \"Orvella_IOS/Screens/Password/PasswordForm.h\""}},
         "Orvella_IOS/Screens/Password/: ChangePasswordViewController, PasswordForm include each other round a loop"},
        // Round three units, and through a sub-folder, in the tests.
        {{{"tests/app/A.h", "#include \"tests/app/B.h\""},
          {"tests/app/B.cpp", "#include \"tests/app/fixtures/C.h\""},
          {"tests/app/fixtures/C.h", "#include \"tests/app/A.h\""}},
         "tests/app/: A, B, fixtures/ include each other round a loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        SmallTree tree(c.files);
        const auto found = violations(tree.root());
        ASSERT_EQ(found.size(), 1u) << joined(found);
        EXPECT_NE(found[0].find(c.refusal), std::string::npos) << found[0];
        // Every include of the loop is named where it is written.
        for (const auto& [file, include] : c.files)
            EXPECT_NE(found[0].find(file + ":3: includes "), std::string::npos) << found[0];
    }
}

// A known loop passes while it stands as listed; once it is gone, or no longer as listed, the
// list is named as untrue.
TEST(Layering, AKnownLoopPassesOnlyWhileItStandsAsListed) {
    const Files loop = {{"platform/ui/View.h", "#include \"platform/ui/Window.h\""},
                        {"platform/ui/Window.h", "#include \"platform/ui/View.h\""}};
    const Knot listed{"platform/ui/", {"View", "Window"}};
    SmallTree standing(loop);
    EXPECT_TRUE(violations(standing.root(), {listed}).empty()) << joined(violations(standing.root(), {listed}));

    SmallTree undone(Files{{"platform/ui/View.h", "#include \"platform/ui/Window.h\""}, {"platform/ui/Window.h", ""}});
    auto found = violations(undone.root(), {listed});
    ASSERT_EQ(found.size(), 1u) << joined(found);
    EXPECT_EQ(found[0], "platform/ui/: the known loop of View, Window is not there as listed: take it off the known "
                        "loops, or list what is left of it");

    // Grown by one unit: a new loop, and the listed one no longer as listed.
    Files grown = loop;
    grown.push_back({"platform/ui/Label.cpp", "#include \"platform/ui/View.h\""});
    grown[1].second += "\n#include \"platform/ui/Label.h\"";
    SmallTree larger(grown);
    found = violations(larger.root(), {listed});
    ASSERT_EQ(found.size(), 2u) << joined(found);
    EXPECT_NE(found[0].find("platform/ui/: Label, View, Window include each other round a loop"), std::string::npos) << found[0];
    EXPECT_NE(found[1].find("the known loop of View, Window is not there as listed"), std::string::npos) << found[1];
}

// The drawing that include-drawing prints: entries one level down, the includes between them,
// and the knots.
TEST(Layering, TheDrawingShowsEntriesIncludesAndKnots) {
    SmallTree tree({{"f/A.cpp", "#include \"f/B.h\""},
                    {"f/A.h", ""},
                    {"f/B.cpp", "#include \"f/sub/C.h\""},
                    {"f/sub/C.cpp", "#include \"f/A.h\""},
                    {"f/sub/D.cpp", "#include \"f/sub/C.h\""},
                    {"f/E.cpp", "#include \"f/A.h\""},
                    {"g/F.cpp", "#include \"f/E.h\""}});
    const auto drawing = layering::draw(tree.root(), "f");
    EXPECT_EQ(drawing.entries, (std::set<std::string>{"A", "B", "E", "sub/"}));
    EXPECT_EQ(drawing.edges.at("A").at("B"), 1);
    EXPECT_EQ(drawing.edges.at("sub/").at("A"), 1);
    EXPECT_FALSE(drawing.edges.count("sub/") && drawing.edges.at("sub/").count("sub/"));  // inside an entry
    ASSERT_EQ(drawing.knots.size(), 1u);
    EXPECT_EQ(drawing.knots[0], (std::vector<std::string>{"A", "B", "sub/"}));
    const std::string text = layering::format(drawing);
    EXPECT_NE(text.find("  A -> B (1)  knot\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  E -> A (1)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("knots: 1\n  3: A B sub/\n"), std::string::npos) << text;
}

}  // namespace
