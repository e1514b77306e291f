#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/UserInput.h"
#include "platform/ui/View.h"

namespace platform::ui {

class Button;
class Label;
class TextField;
class Window;

// The tests' face of the screen: every action of a person (UserInput), and reading what is
// shown. It lives in the test support (orvella_test_ui), not in the shipped platform library;
// it keeps the platform's namespace so that tests read as they did. Main thread only.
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

    // The animations asked for (View::animate, begin/commit), oldest first. Nothing is recorded
    // until startAnimationLog(), which empties the log and records from then on (as the
    // view's animation observer); a reset of the process state stops and empties it again.
    static const std::vector<AnimationRecord>& animationLog();
    static void startAnimationLog();
};

// For assertions on an action: success when it landed, else a failure that says why
// (ASSERT_TRUE(landed(TestDriver::tap(button)))). Found by argument lookup.
inline ::testing::AssertionResult landed(const TouchOutcome& outcome) {
    if (outcome) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << outcome;
}

}  // namespace platform::ui
