#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UserInput.h"

namespace platform::ui {

class Button;
class Label;
class TextField;
class View;
class Window;

// The tests' face of the screen: every action of a person (UserInput), and reading what is
// shown. Main thread only.
class TestDriver : public UserInput {
public:
    // A tap on a shown button whose current title is the text: the legacy alert views on the
    // key window first, then the key window's tree from the top; the first such button a
    // person can reach is tapped. Refused with the topmost candidate's reason when none can
    // be reached.
    static TouchOutcome tapButtonWithTitle(const std::string& title);

    // What a screen shows: the texts of shown labels, buttons (current titles) and text
    // fields (text, or placeholder when empty; secure text as "*"), depth first.
    static std::vector<std::string> visibleTexts(const std::shared_ptr<View>& root);
    // Everything the key window shows, presented controllers and alert views included.
    static std::vector<std::string> screenTexts();
    static bool screenShows(const std::string& text);
    // The first shown label / button / text field in a tree with the text (title,
    // placeholder).
    static std::shared_ptr<Label> findLabel(const std::shared_ptr<View>& root, const std::string& text);
    static std::shared_ptr<Button> findButton(const std::shared_ptr<View>& root, const std::string& title);
    static std::shared_ptr<TextField> findTextField(const std::shared_ptr<View>& root, const std::string& placeholder);

    // The window a test reads from: the key window, else the application's first window.
    static std::shared_ptr<Window> activeWindow();
};

}  // namespace platform::ui
