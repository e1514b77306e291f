/*
 * Builds the text dump with a depth-first walk, indenting two spaces per level and appending each
 * view's dumpLine() and a note on the controller that owns it. A view that belongs to a live
 * presentation and lies directly on a window is preceded by a "presented:" line. dump() then adds
 * the legacy alert views from the shared application that belong to this window or to no window.
 */
#include "platform/ui/ViewTreeDump.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
std::string controllerNote(const std::shared_ptr<View>& v) {
    auto vc = v->owningViewController();
    if (!vc) return {};
    std::string s = " <" + vc->className() + ">";
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) {
        s += " stack=[";
        bool first = true;
        for (auto& c : nav->viewControllers()) {
            s += (first ? "" : " > ") + c->className();
            first = false;
        }
        s += "]";
        if (nav->isNavigationBarHidden()) s += " bar-hidden";
    } else if (auto tab = std::dynamic_pointer_cast<TabBarController>(vc)) {
        // For example, with three tabs and selectedIndex 1 this adds " tabs=3 selected=1".
        s += " tabs=" + std::to_string(tab->viewControllers().size()) + " selected=" + std::to_string(tab->selectedIndex());
    } else if (auto alert = std::dynamic_pointer_cast<AlertController>(vc)) {
        // Every style other than Alert is printed as action-sheet.
        s += alert->preferredStyle() == AlertController::Style::Alert ? " alert" : " action-sheet";
        // A missing title or message prints as empty quotes.
        s += " title=\"" + alert->alertTitle().value_or("") + "\" message=\"" + alert->message().value_or("") + "\" actions=[";
        bool first = true;
        for (auto& a : alert->actions()) {
            // For example, OK plus a cancel action titled Cancel gives actions=["OK",
            // "Cancel"(cancel)].
            s += (first ? "\"" : ", \"") + a->title() + "\"";
            if (a->style() == AlertAction::Style::Cancel) s += "(cancel)";
            if (a->style() == AlertAction::Style::Destructive) s += "(destructive)";
            first = false;
        }
        s += "]";
    }
    return s;
}

// The controller presented with this view as its view (the view then lies on its window).
std::shared_ptr<ViewController> presentedOwner(const std::shared_ptr<View>& v) {
    auto vc = v->owningViewController();
    // Only views placed directly on a window qualify.
    if (!vc || !std::dynamic_pointer_cast<Window>(v->superview())) return nullptr;
    auto presenter = vc->presentingViewController();
    // The presenter must still point back at this controller, which confirms the presentation is
    // live.
    return presenter && presenter->presentedViewController() == vc ? vc : nullptr;
}

void dumpTree(const std::shared_ptr<View>& v, int depth, std::string& out) {
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    if (auto presented = presentedOwner(v)) out += indent + "presented: " + presented->className() + "\n";
    out += indent + v->dumpLine() + controllerNote(v) + "\n";
    // Children go one level deeper, which adds two more spaces.
    for (auto& s : v->subviews()) dumpTree(s, depth + 1, out);
}
}  // namespace

std::string ViewTreeDump::dumpView(const std::shared_ptr<View>& view) {
    std::string out;
    // A null view gives an empty string.
    if (view) dumpTree(view, 0, out);
    return out;
}

std::string ViewTreeDump::dump(const std::shared_ptr<Window>& window) {
    std::string out;
    if (!window) return out;
    dumpTree(window, 0, out);
    for (auto& a : Application::shared().visibleAlertViews()) {
        // Alerts with no window appear in the dump of every window.
        if (a->window() && a->window() != window) continue;
        out += "alert view:\n";
        dumpTree(a, 1, out);
    }
    return out;
}

}  // namespace platform::ui
