#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace platform::ui {
class View;
}

namespace platform::display {

// Where each view of a snapshot is drawn on the screen and a digest of what it shows itself
// (its own colours, texts, title, state; its subviews are entries of their own), in the order
// they are painted. Two of them tell where the screen changed between two snapshots, so that an
// input the page made on the earlier one is refused only when what lay under it changed: a
// label that counts seconds elsewhere on the screen leaves a tap on a field as it was meant.
//
// A view's area is its frame on the screen, cut by the ancestors that clip; a view that is
// transformed, or lies in one that is, may be drawn anywhere, so its area is the whole plane.
// Main thread only (it refers to the views weakly, to tell a view from a new one made at the
// same address).
class ShownViews {
public:
    // A rectangle that holds every point: a change that may lie anywhere.
    static ui::Rect everywhere();

    // Adds the view, drawn over `area`, with the digest of what it shows itself; `parent` is the
    // index `add` gave its superview (-1 for the window and the legacy alert views laid over
    // it). Parents come before their subviews, and subviews in the order they are painted.
    int add(const ui::View& view, int parent, ui::Rect area, std::size_t digest);

    // The areas where `after` shows something else than `before`: each view that appeared or
    // went, moved or was resized, shows something else of its own, moved to another superview,
    // or was restacked among the siblings it had before (each at its old and its new area).
    static std::vector<ui::Rect> changedAreas(const ShownViews& before, const ShownViews& after);

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::weak_ptr<const void> view;
        const void* address;
        int parent;
        ui::Rect area;
        std::size_t digest;
    };
    std::vector<Entry> entries_;
};

// Whether the area and the probe share a point: a probe of no size is a point (inside when the
// area holds it), any other probe must overlap the area.
bool touches(const ui::Rect& area, const ui::Rect& probe);

}  // namespace platform::display
