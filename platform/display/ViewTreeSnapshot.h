#pragma once

#include <string>

namespace platform::display {

// What the key window shows, as one JSON text that the display's page draws: the view tree
// from the window down (hidden and transparent views left out with their subtrees), each view
// with its frame in its superview's content coordinates, its colours, corners, border,
// transform and what it shows (label texts and fonts, text fields with their placeholders,
// images by name, navigation-bar titles, web-view HTML, the progress spinner, the tooltip
// pointer), then the legacy alert views on the window, the badge, and whether the camera runs
// or a field is editing. The text of a secure field never leaves the process: only one bullet
// per character does. Main thread only: it runs the window's pending layout pass first, as the
// screen does before it draws.
class ViewTreeSnapshot {
public:
    static std::string take();
    // The pending layout pass of the key window and of the legacy alert views on it: what the
    // page draws and what an input meets are the same laid-out tree.
    static void layOutShown();
};

}  // namespace platform::display
