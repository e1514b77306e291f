#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace platform::ui {

class AlertController;
class AlertView;
class BarButtonItem;
class Button;
class Control;
class GestureRecognizer;
class Label;
class TextField;
class View;
class ViewController;
class Window;

// What a person does on the screen, for tests and the display: taps, typing, alert choices,
// and reading what is shown. Every driver refuses (returns false) what a person could not do:
// a hidden, disabled or covered control, or any tap while the application ignores interaction
// events. Main thread only.
class TestDriver {
public:
    // A tap on a control: it must be shown, enabled, take touches, and (when it is in a
    // window) be the view hit at its centre, or contain it. Sends touch-down and
    // touch-up-inside.
    static bool tap(const std::shared_ptr<Control>& control);
    // A tap on a view with tap gesture recognisers: fires the first enabled one (the same
    // visibility rules as for controls).
    static bool tapView(const std::shared_ptr<View>& view);
    static bool tap(const std::shared_ptr<GestureRecognizer>& gesture);
    static bool tap(const std::shared_ptr<BarButtonItem>& item);
    // The first shown button whose current title is the text, searched in the key window
    // (presented controllers and legacy alert views first).
    static bool tapButtonWithTitle(const std::string& title);

    // Typing: each user-perceived character is one edit at the caret (the delegate decides
    // each). Returns how many characters were accepted.
    static std::size_t typeText(const std::shared_ptr<TextField>& field, const std::string& text);
    // Pasting: one edit of the whole text at the caret (or over the selection).
    static bool pasteText(const std::shared_ptr<TextField>& field, const std::string& text);
    // Replacing a UTF-16 range (a selection) with a text in one edit.
    static bool replaceText(const std::shared_ptr<TextField>& field, Range range, const std::string& text);
    // Deleting the character before the caret.
    static bool deleteBackward(const std::shared_ptr<TextField>& field);
    static bool pressReturn(const std::shared_ptr<TextField>& field);

    // The alert controller on top of the key window's presentations (any window when there
    // is no key window); nullptr when none.
    static std::shared_ptr<AlertController> presentedAlert();
    // Chooses the action of the presented alert by title. False when no alert or no action.
    static bool chooseAlertAction(const std::string& title);
    // The newest legacy alert view on screen; nullptr when none.
    static std::shared_ptr<AlertView> visibleAlertView();
    static bool clickAlertViewButton(long index);
    static bool clickAlertViewButton(const std::string& title);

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

    // The window a test acts on: the key window, else the application's first window.
    static std::shared_ptr<Window> activeWindow();

private:
    static bool reachable(const std::shared_ptr<View>& view);
};

}  // namespace platform::ui
