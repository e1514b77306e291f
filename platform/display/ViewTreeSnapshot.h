#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::ui {
class TextField;
}
namespace platform::web {
class WebView;
}

namespace platform::display {

// What the key window shows, as one JSON text that the display's page draws: the view tree
// from the window down (hidden and transparent views left out with their subtrees), each view
// with its frame in its superview's content coordinates, its colours, corners, border,
// transform and what it shows (label texts and fonts, text fields with their placeholders,
// images by name, navigation-bar titles, web-view HTML, the progress spinner, the tooltip
// pointer), then the legacy alert views on the window, the application's state (active,
// inactive, background), the badge, and whether the camera runs or a field is editing. A scroll view tells its content offset and size; a web view has a
// reference (a number that names it as long as it lives) and the number of its load, so that
// the page, which lays its content out, can report the content's size; a text field has a
// reference too, which typing names (the field the page showed as editing). The text of a secure field never leaves the process: only one bullet
// per character does. Main thread only: it runs the window's pending layout pass first, as the
// screen does before it draws.
class ShownViews;

class ViewTreeSnapshot {
public:
    // The snapshot's text; `areas`, when given, receives where each view of it is drawn and a
    // digest of what it shows itself (ShownViews).
    static std::string take(ShownViews* areas = nullptr);
    // The pending layout pass of the key window and of the legacy alert views on it: what the
    // page draws and what an input meets are the same laid-out tree.
    static void layOutShown();
    // The web view a snapshot named with the reference, while it lives; nullptr otherwise.
    static std::shared_ptr<web::WebView> webViewWithRef(std::uint64_t ref);
    // The text field a snapshot named with the reference, while it lives; nullptr otherwise.
    static std::shared_ptr<ui::TextField> fieldWithRef(std::uint64_t ref);
    // A number as a snapshot writes it: the shortest text that reads back as the same double
    // ("12.5", "0.05"), with ".0" after a whole number ("3.0"); "null" when not finite.
    static std::string numberText(double v);
};

}  // namespace platform::display
