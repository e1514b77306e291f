#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/HitTest.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestEnvironment.h"

using namespace platform::ui;

namespace {

using ScrollTest = orvella::testing::FreshTest;

struct Screen {
    std::shared_ptr<Window> window = Window::make();
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    Screen() {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    std::shared_ptr<View> view() const { return root->view(); }
};

// A scroll at a point moves the innermost scroll view there that can move, by the delta and no
// further than its content (and insets) allow; content that fits does not move; a scroll view
// that does not scroll passes the scroll on to the one around it.
TEST_F(ScrollTest, ScrollAtAPointStopsAtTheContentsEdges) {
    struct Case {
        const char* name;
        Size content;
        EdgeInsets insets;
        bool enabled;
        Point start, delta, expected;
    };
    const std::vector<Case> cases = {
        {"down", {300, 1000}, {}, true, {0, 0}, {0, 120}, {0, 120}},
        {"past the end", {300, 1000}, {}, true, {0, 600}, {0, 500}, {0, 700}},
        {"past the start", {300, 1000}, {}, true, {0, 100}, {0, -500}, {0, 0}},
        {"insets widen the ends", {300, 1000}, {20, 0, 30, 0}, true, {0, 0}, {0, 5000}, {0, 730}},
        {"above the top inset", {300, 1000}, {20, 0, 30, 0}, true, {0, 0}, {0, -500}, {0, -20}},
        {"content that fits", {300, 200}, {}, true, {0, 0}, {0, 300}, {0, 0}},
        {"sideways within the width", {900, 300}, {}, true, {0, 0}, {1000, 0}, {600, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        auto outer = std::make_shared<ScrollView>(Rect(0, 0, 375, 812));
        outer->setContentSize({375, 2000});
        auto inner = std::make_shared<ScrollView>(Rect(20, 100, 300, 300));
        inner->setContentSize(c.content);
        inner->setContentInset(c.insets);
        inner->setScrollEnabled(c.enabled);
        inner->setContentOffset(c.start);
        outer->addSubview(inner);
        s.view()->addSubview(outer);

        auto outcome = TestDriver::scrollAt(Point{100, 200}, c.delta);
        ASSERT_TRUE(outcome) << outcome;
        EXPECT_EQ(inner->contentOffset().x, c.expected.x);
        EXPECT_EQ(inner->contentOffset().y, c.expected.y);
        // The outer one moves only when the inner one could not move at all.
        const bool innerMoved = c.expected.x != c.start.x || c.expected.y != c.start.y;
        EXPECT_EQ(outcome.hitView, innerMoved ? std::static_pointer_cast<View>(inner) : std::static_pointer_cast<View>(outer));
    }

    Screen s;
    auto off = std::make_shared<ScrollView>(Rect(0, 0, 375, 812));
    off->setContentSize({375, 2000});
    off->setScrollEnabled(false);
    s.view()->addSubview(off);
    auto none = TestDriver::scrollAt(Point{100, 200}, Point{0, 100});
    EXPECT_EQ(none.refusal, TouchRefusal::NothingToTouch) << none;
    EXPECT_EQ(off->contentOffset().y, 0);
}

class ThirtyRows : public TableViewDataSource, public TableViewDelegate {
public:
    long numberOfRowsInSection(const std::shared_ptr<TableView>&, long) override { return 30; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const std::shared_ptr<TableView>&, IndexPath ip) override {
        auto cell = std::make_shared<TableViewCell>(Rect(0, 0, 375, 50));
        cell->textLabel()->setText("Row " + std::to_string(ip.row));
        return cell;
    }
    void didSelectRowAtIndexPath(const std::shared_ptr<TableView>&, IndexPath ip) override { selected.push_back(ip.row); }
    std::vector<long> selected;
};

// After a scroll a tap lands on what shows at the point: the row scrolled there, and a row
// scrolled out of the table's bounds can no longer be touched.
TEST_F(ScrollTest, TapsLandOnWhatShowsAfterScrolling) {
    Screen s;
    auto table = std::make_shared<TableView>(Rect(0, 100, 375, 300));
    table->setRowHeight(50);
    auto rows = std::make_shared<ThirtyRows>();
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    s.view()->addSubview(table);
    table->layoutIfNeeded();

    ASSERT_TRUE(TestDriver::tapAt(Point{100, 125}));
    ASSERT_TRUE(TestDriver::scrollAt(Point{100, 250}, Point{0, 500}));
    EXPECT_EQ(table->contentOffset().y, 500);
    ASSERT_TRUE(TestDriver::tapAt(Point{100, 125}));
    EXPECT_EQ(rows->selected, (std::vector<long>{0, 10}));
    EXPECT_EQ(TestDriver::tapRow(table, IndexPath{0, 0}).refusal, TouchRefusal::OutsideVisibleArea);

    ASSERT_TRUE(TestDriver::scroll(table, Point{0, 5000}));
    EXPECT_EQ(table->contentOffset().y, 30 * 50 - 300) << "the last row ends at the table's bottom";
    ASSERT_TRUE(TestDriver::tapRow(table, IndexPath{0, 29}));
}

// A button narrower than its image or title shows no more of them than fits inside it: a
// button laid out at no width (a field's hidden clear button) shows nothing, and nothing of it
// lies outside its bounds.
TEST_F(ScrollTest, ButtonContentStaysInsideItsBounds) {
    struct Case {
        const char* name;
        double width;
        const char* title;
        double imageWidth;  // what shows of the 24-point image
    };
    const std::vector<Case> cases = {
        {"no width", 0, nullptr, 0},
        {"room for the image", 40, nullptr, 24},
        {"narrower than the image", 10, nullptr, 10},
        {"a title too long", 40, "CANCEL THIS REQUEST", 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = std::make_shared<Button>(Rect(300, 0, c.width, 44));
        b->setImage(std::make_shared<Image>("ic_close_24", Size{24, 24}), ControlStateNormal);
        if (c.title) b->setTitle(std::string(c.title), ControlStateNormal);
        b->layoutIfNeeded();
        Rect image = b->imageView()->frame();
        EXPECT_EQ(image.width(), c.imageWidth);
        for (const auto& part : {image, b->titleLabel()->frame()}) {
            EXPECT_GE(part.minX(), 0) << part.description();
            EXPECT_LE(part.maxX(), c.width) << part.description();
        }
    }
}

}  // namespace
