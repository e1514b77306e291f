#pragma once

#include <memory>
#include <string>

namespace platform::ui {

class View;
class Window;

// A text picture of what a window shows, for tests and debugging: one line per view
// (indented by depth: class, frame, flags, texts, actions), the controller that owns a view
// ("<HomeViewController>"), navigation stacks ("stack=[A > B]"), the presented controllers
// (a "presented: ..." line before the presented view, which lies on the window above what was
// there when it was presented), and the legacy alert views on screen. Secure text shows as
// "*".
class ViewTreeDump {
public:
    static std::string dump(const std::shared_ptr<Window>& window);
    // The tree under one view.
    static std::string dumpView(const std::shared_ptr<View>& view);
};

}  // namespace platform::ui
