/*
 * Tests the web view model. HTML loads report start and then finish to a weakly held navigation
 * delegate, on the main queue, once the test drains it. Stopping the load, dropping the delegate
 * or releasing the view suppresses those reports. Scripts are recorded, and their completions are
 * deferred to the main queue. The embedded scroll view follows the web view's frame, a policy
 * delegate gates loads and link activations, and HTML converts to plain text. The fixture gives
 * each test a web view at a fixed frame and a fresh recording delegate.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ScrollViewDelegate.h"
#include "platform/web/WebView.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::web;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::ScrollView;
using orvella::testing::FreshTest;

class RecordingNavigationDelegate : public NavigationDelegate {
public:
    std::vector<std::string> events;
    std::vector<std::uint64_t> ids;
    // Each callback ANDs in its own thread check, so a single off-main-thread callback leaves this
    // false for good.
    bool onMainThread = true;
    void didStartProvisionalNavigation(const std::shared_ptr<WebView>& view, const std::shared_ptr<Navigation>& n) override {
        onMainThread = onMainThread && platform::foundation::isMainThread();
        events.push_back("start");
        ids.push_back(n->identifier());
    }
    // The script run here on finish is what the first test later finds as the one evaluated
    // script.
    void didFinishNavigation(const std::shared_ptr<WebView>& view, const std::shared_ptr<Navigation>& n) override {
        onMainThread = onMainThread && platform::foundation::isMainThread();
        events.push_back("finish");
        ids.push_back(n->identifier());
        // The screen runs its script once the page is there.
        view->evaluateJavaScript("document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust= '250%'");
    }
};

class ScrollRecorder : public platform::ui::ScrollViewDelegate {
public:
    std::vector<Point> offsets;
    void scrollViewDidScroll(const std::shared_ptr<ScrollView>& s) override { offsets.push_back(s->contentOffset()); }
};

class WebViewTest : public FreshTest {
protected:
    std::shared_ptr<WebView> web = WebView::make(Rect(16, 120, 343, 200));
    std::shared_ptr<RecordingNavigationDelegate> delegate = std::make_shared<RecordingNavigationDelegate>();
};

TEST_F(WebViewTest, HtmlLoadTellsStartThenFinishOnTheMainQueue) {
    web->setNavigationDelegate(delegate);
    auto navigation = web->loadHTMLString("<html><body><p>Ký <b>hợp</b>&nbsp;đồng</p><p>số 5 &amp; 6</p></body></html>",
                                          std::nullopt);
    ASSERT_NE(navigation, nullptr);
    // Loading is asynchronous: nothing is reported and isLoading stays true until the queue is
    // drained.
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_TRUE(web->isLoading());
    EXPECT_FALSE(web->baseURL().has_value());
    env.drain();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "finish"}));
    // Both callbacks carry the identifier of the navigation object that the load returned.
    EXPECT_EQ(delegate->ids, (std::vector<std::uint64_t>{navigation->identifier(), navigation->identifier()}));
    EXPECT_TRUE(delegate->onMainThread);
    EXPECT_FALSE(web->isLoading());
    // Tags are dropped, &nbsp; and the break between paragraphs become spaces, and &amp; is
    // decoded.
    EXPECT_EQ(web->displayedText(), "Ký hợp đồng số 5 & 6");
    ASSERT_EQ(web->evaluatedScripts().size(), 1u);
    EXPECT_EQ(web->evaluatedScripts()[0], "document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust= '250%'");

    // A second load replaces the HTML and reports again.
    web->loadHTMLString("plain text", std::string("about:blank"));
    env.drain();
    EXPECT_EQ(web->htmlString(), "plain text");
    EXPECT_EQ(web->baseURL(), "about:blank");
    // Four events means two per load, start and finish; loadCount counts both loads.
    EXPECT_EQ(delegate->events.size(), 4u);
    EXPECT_EQ(web->loadCount(), 2);
}

TEST_F(WebViewTest, StoppedLoadsAndGoneDelegatesOrViewsReportNothing) {
    web->setNavigationDelegate(delegate);
    web->loadHTMLString("<p>a</p>", std::nullopt);
    // Stopping before the drain drops the pending start and finish callbacks.
    web->stopLoading();
    env.drain();
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_FALSE(web->isLoading());

    web->loadHTMLString("<p>b</p>", std::nullopt);
    delegate.reset();  // held weakly
    env.drain();
    // After its only strong reference is reset, the delegate getter returns null.
    EXPECT_EQ(web->navigationDelegate(), nullptr);

    auto other = std::make_shared<RecordingNavigationDelegate>();
    auto shortLived = WebView::make();
    shortLived->setNavigationDelegate(other);
    shortLived->loadHTMLString("<p>c</p>", std::nullopt);
    // Releasing the view before the drain means the delegate it had gets no callbacks.
    shortLived.reset();
    env.drain();
    EXPECT_TRUE(other->events.empty());
}

TEST_F(WebViewTest, ScriptsAreRecordedAndCompletionsRunOnTheMainQueue) {
    int completions = 0;
    // The completion runs only on the drain; an evaluated script yields an absent value with no
    // error.
    web->evaluateJavaScript("1 + 1", [&](const platform::foundation::Value& result, std::optional<std::string> error) {
        EXPECT_TRUE(result.isAbsent());
        EXPECT_FALSE(error.has_value());
        ++completions;
    });
    // A script with no completion is still recorded, in call order with the first.
    web->evaluateJavaScript("void 0");
    EXPECT_EQ(completions, 0);
    env.drain();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(web->evaluatedScripts(), (std::vector<std::string>{"1 + 1", "void 0"}));
}

TEST_F(WebViewTest, ScrollViewIsASubviewWithDelegateOffsetZoomAndIndicators) {
    auto scroll = web->scrollView();
    EXPECT_EQ(scroll->superview(), web);
    // The scroll view fills the web view's bounds from the origin and is resized with it, from
    // 343x200 to 343x260.
    EXPECT_EQ(scroll->frame(), Rect(0, 0, 343, 200));
    web->setFrame(Rect(16, 120, 343, 260));
    EXPECT_EQ(scroll->frame(), Rect(0, 0, 343, 260));

    auto recorder = std::make_shared<ScrollRecorder>();
    scroll->setDelegate(recorder);
    scroll->setContentOffset({12, 40});
    // The delegate is told synchronously: the offset is recorded without any drain.
    ASSERT_EQ(recorder->offsets.size(), 1u);
    EXPECT_EQ(recorder->offsets[0], (Point{12, 40}));
    scroll->setZoomScale(6.0);
    scroll->setScrollEnabled(false);
    scroll->setShowsHorizontalScrollIndicator(false);
    EXPECT_FALSE(scroll->isScrollEnabled());
    EXPECT_FALSE(scroll->showsHorizontalScrollIndicator());
    // Only the horizontal indicator was switched off; the vertical one keeps its default of on.
    EXPECT_TRUE(scroll->showsVerticalScrollIndicator());
    EXPECT_EQ(web->scrollView(), scroll);  // one scroll view for the web view's life
}

// Lets only the HTML the application loads without a base URL through.
class OnlyOwnHtml : public NavigationDelegate {
public:
    std::vector<std::pair<NavigationType, std::string>> asked;
    NavigationActionPolicy decidePolicyForNavigationAction(const std::shared_ptr<WebView>&, const NavigationAction& a) override {
        asked.emplace_back(a.navigationType, a.url);
        // An HTML load with no base URL reaches the policy as type Other with "about:blank";
        // anything else, such as a link or a load with a base URL, is cancelled.
        return a.navigationType == NavigationType::Other && a.url == "about:blank" ? NavigationActionPolicy::Allow
                                                                                  : NavigationActionPolicy::Cancel;
    }
};

TEST_F(WebViewTest, TheNavigationDelegateDecidesEveryNavigation) {
    EXPECT_TRUE(web->javaScriptEnabled());
    web->setJavaScriptEnabled(false);
    EXPECT_FALSE(web->javaScriptEnabled());

    // Without a delegate every navigation happens.
    EXPECT_TRUE(web->activateLink("https://example.test/a"));
    EXPECT_EQ(web->url(), "https://example.test/a");
    EXPECT_FALSE(web->htmlString().has_value());

    auto policy = std::make_shared<OnlyOwnHtml>();
    web->setNavigationDelegate(policy);
    ASSERT_NE(web->loadHTMLString("<p><a href=\"https://example.test/b\">b</a></p>", std::nullopt), nullptr);
    EXPECT_EQ(web->url(), "about:blank");
    EXPECT_FALSE(web->activateLink("https://example.test/b"));
    // A cancelled load returns null at once and leaves the earlier HTML and url in place.
    EXPECT_EQ(web->loadHTMLString("<p>other</p>", std::string("https://example.test/")), nullptr);
    env.drain();
    EXPECT_EQ(web->htmlString(), "<p><a href=\"https://example.test/b\">b</a></p>");
    EXPECT_EQ(web->url(), "about:blank");
    EXPECT_EQ(web->loadCount(), 2);  // the followed link and the allowed HTML
    const std::vector<std::pair<NavigationType, std::string>> expected{
        {NavigationType::Other, "about:blank"},
        {NavigationType::LinkActivated, "https://example.test/b"},
        {NavigationType::Other, "https://example.test/"}};
    // Three decisions were asked, one for each attempt made while the delegate was set, in the
    // order they were made.
    EXPECT_EQ(policy->asked, expected);
}

TEST(WebViewTextTest, HtmlReadsAsText) {
    // Block elements and line breaks become single spaces, inline elements join with no space,
    // entities are decoded, and text that is only white space gives an empty result.
    EXPECT_EQ(WebView::textOfHTML("<div>Line 1</div><div>Line&nbsp;2</div>"), "Line 1 Line 2");
    EXPECT_EQ(WebView::textOfHTML("a<br/>b &lt;c&gt; &quot;d&quot;"), "a b <c> \"d\"");
    EXPECT_EQ(WebView::textOfHTML("x<span>y</span>z"), "xyz");
    EXPECT_EQ(WebView::textOfHTML("  \n "), "");
}

}  // namespace
