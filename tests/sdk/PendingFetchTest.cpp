// The pending-authorisation screen: the fetch and its replies, showing a request, the web view.
#include <gtest/gtest.h>

#include "platform/support/ProgressOverlay.h"
#include "platform/support/Reachability.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/HitTest.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/Text.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/JSONSerialization.h"
#include "sdk/PendingScreenFixture.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"

namespace zephal::testing {
namespace {

using namespace platform::ui;
using platform::foundation::Base64;
using ra::Endpoint;
using ra::ScriptedReply;

class PendingFetch : public PendingScreenTest {};

TEST_F(PendingFetch, ShowsTheRequestWithAuthoriseAndDecline) {
    registerDevice("bob");
    pendingRequest("bob", "Ký hợp đồng số 42 &amp; phụ lục");
    auto screen = open();
    // What the bar draws at its next layout (the display lays the window out before it shows
    // it): CANCEL, no longer the de-registration button of the empty state before the reply.
    window->layoutIfNeeded();
    EXPECT_TRUE(TestDriver::findButton(stack->nav->navigationBar(), Text::uppercase(text("ZEPHAL_COMMON_CANCEL"))));

    EXPECT_EQ(screen->title_String(), Text::uppercase(text("ZEPHAL_MENU_AUTHORISATION_REQUESTS")));
    EXPECT_EQ(screen->navigationItem()->title(), screen->title_String());
    EXPECT_TRUE(screen->isDeviceMatch());
    EXPECT_FALSE(screen->view_Auth_Icon()->isHidden());
    EXPECT_FALSE(screen->webView()->isHidden());
    EXPECT_TRUE(screen->noDocFoundLabel()->isHidden());
    EXPECT_TRUE(screen->btn_Refresh()->isHidden());
    EXPECT_NE(screen->img_Auth_Icon()->image(), nullptr);
    EXPECT_EQ(screen->label_Title()->text(), ZephalManager::getAuthorisationRequestTitle());
    auto authorise = screen->btn_Authorise();
    EXPECT_EQ(authorise->currentTitle(), Text::uppercase(text("ZEPHAL_COMMON_AUTHORISE")));
    EXPECT_EQ(authorise->backgroundColor(), ZephalManager::getLevelTwoColor());
    EXPECT_TRUE(HitTest::checkView(authorise)) << HitTest::checkView(authorise);

    // The display text, as HTML without a base URL; the page's scripts are off and only the
    // text-size script runs.
    auto web = screen->webView();
    EXPECT_EQ(web->htmlString(), "Ký hợp đồng số 42 &amp; phụ lục");
    EXPECT_EQ(web->displayedText(), "Ký hợp đồng số 42 & phụ lục");
    EXPECT_EQ(web->url(), "about:blank");
    // Nothing on the page takes the view elsewhere.
    EXPECT_FALSE(web->activateLink("https://elsewhere.test/"));
    EXPECT_EQ(web->url(), "about:blank");
    EXPECT_FALSE(web->javaScriptEnabled());
    EXPECT_EQ(web->evaluatedScripts(), std::vector<std::string>{ZPPendingAuthRequestListController::kTextSizeScript});
    EXPECT_EQ(web->scrollView()->zoomScale(), 6.0);
    EXPECT_FALSE(web->scrollView()->showsHorizontalScrollIndicator());

    // CANCEL (decline) on the right; the overlay is gone.
    auto decline = rightItem(screen);
    ASSERT_TRUE(decline);
    EXPECT_EQ(decline->title(), Text::uppercase(text("ZEPHAL_COMMON_CANCEL")));
    EXPECT_EQ(decline->tintColor(), ZephalManager::getLevelTwoColor());
    EXPECT_TRUE(HitTest::checkBarButtonItem(decline)) << HitTest::checkBarButtonItem(decline);

    EXPECT_FALSE(session()->progressHud()->isShown());

    // The text scrolls up and down only.
    web->scrollView()->setContentOffset(Point{40, 25});
    EXPECT_EQ(web->scrollView()->contentOffset(), (Point{0, 25}));

    // Back: to the host's screen, nothing reported; the screen lets go of the web view.
    ASSERT_TRUE(TestDriver::tap(screen->navigationItem()->leftBarButtonItem()));
    settle();
    EXPECT_EQ(where(), "home");
    EXPECT_EQ(web->navigationDelegate(), nullptr);
    EXPECT_EQ(web->scrollView()->delegate(), nullptr);
    EXPECT_TRUE(hostCalls().empty());
}

// The follow-up fetch after an accepted authorisation: what each reply of the fetch leads to.
TEST_F(PendingFetch, FollowUpFetchReplies) {
    enum class Script { AnotherRequest, NotAMap, NothingPending, Drop, Refuse500 };
    struct Row {
        const char* what;
        Script script;
        std::optional<long> alertTag;  // after the follow-up fetch
        bool requestAuthorised;        // the host hears of the accepted authorisation
        std::string after;
        bool showsRequest;  // the next request is on screen
    };
    const Row rows[] = {
        {"200 with a request", Script::AnotherRequest, std::nullopt, false, "screen", true},
        {"200 with no map", Script::NotAMap, std::nullopt, true, "home", false},
        {"nothing pending (\"300\")", Script::NothingPending, std::nullopt, true, "home", false},
        {"no reply (0)", Script::Drop, REQUEST_TIMEOUT_ALERT_TAG, false, "screen", false},
        {"500", Script::Refuse500, std::nullopt, true, "home", false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string user = "fetcher" + std::to_string(++n);
        addUser(user);
        registerDevice(user);
        const std::int64_t first = pendingRequest(user, "First");
        host->calls.clear();
        auto screen = open();
        std::optional<std::int64_t> second;
        switch (row.script) {
            case Script::AnotherRequest: second = pendingRequest(user, "Second"); break;
            case Script::NotAMap:
                service->script(Endpoint::PendingRequest, ScriptedReply::withStatus(200, R"(["not", "a", "map"])"));
                break;
            case Script::NothingPending: break;
            case Script::Drop: service->script(Endpoint::PendingRequest, ScriptedReply::drop()); break;
            case Script::Refuse500:
                service->script(Endpoint::PendingRequest,
                                ScriptedReply::withStatus(500, R"({"error_description": "The service failed"})"));
                break;
        }
        ASSERT_TRUE(TestDriver::tap(screen->btn_Authorise()));
        settle();

        EXPECT_EQ(service->request(first)->state, ra::AuthorisationRequest::State::Authorised);
        auto alert = shownAlert();
        EXPECT_EQ(alert.has_value(), row.alertTag.has_value());
        if (alert && row.alertTag) {
            EXPECT_EQ(alert->tag, *row.alertTag);
            EXPECT_FALSE(alert->message.empty());
            tapAlertOk();
        }
        const Value accepted{{"transaction_id", Value(std::to_string(first))}, {"status", Value("AUTHORISED")}};
        EXPECT_EQ(hostCalls(), row.requestAuthorised ? std::vector<HostCall>{hostCall("requestAuthorised", accepted, Value(200))}
                                                     : std::vector<HostCall>{});
        EXPECT_EQ(where(), row.after);
        if (row.showsRequest) {
            EXPECT_EQ(screen->webView()->htmlString(), "Second");
            EXPECT_EQ(screen->requestIdString(), std::to_string(*second));
            EXPECT_TRUE(HitTest::checkView(screen->btn_Authorise()));
            EXPECT_EQ(service->request(*second)->state, ra::AuthorisationRequest::State::Pending);
            // Leaving with the back button in between ends the screen's road: the host hears of
            // the accepted authorisation then, once.
            auto back = screen->navigationItem()->leftBarButtonItem();
            ASSERT_TRUE(TestDriver::tap(back));
            settle();
            EXPECT_EQ(where(), "home");
            EXPECT_EQ(hostCalls(), std::vector<HostCall>{hostCall("requestAuthorised", accepted, Value(200))});
        } else if (row.after == "screen") {
            // No reply: the empty state stays with Refresh, which fetches again.
            EXPECT_TRUE(HitTest::checkView(screen->btn_Refresh()));
            EXPECT_EQ(screen->noDocFoundLabel()->text(), text("ZEPHAL_VMT_LIST_NO_RECORD"));
            ASSERT_TRUE(TestDriver::tap(screen->btn_Refresh()));
            settle();
            EXPECT_EQ(hostCalls(), std::vector<HostCall>{hostCall("requestAuthorised", accepted, Value(200))});
            EXPECT_EQ(where(), "home");
        }
        service->clearScripts();
    }
}

// The first fetch: nothing pending, no reply, no network.
TEST_F(PendingFetch, FirstFetchWithoutARequest) {
    registerDevice("bob");
    auto screen = open();
    EXPECT_FALSE(shownAlert());
    EXPECT_TRUE(screen->view_Auth_Icon()->isHidden());
    EXPECT_TRUE(screen->webView()->isHidden());
    EXPECT_TRUE(screen->btn_Authorise()->isHidden());
    EXPECT_EQ(screen->noDocFoundLabel()->text(), text("ZEPHAL_VMT_LIST_NO_RECORD"));
    EXPECT_EQ(screen->btn_Refresh()->currentTitle(), text("ZEPHAL_VMT_LIST_REFRESH"));
    EXPECT_TRUE(HitTest::checkView(screen->btn_Refresh()));
    // The de-registration button, as an image, on the right.
    auto deregister = rightItem(screen);
    ASSERT_TRUE(deregister);
    EXPECT_TRUE(deregister->title().empty());
    EXPECT_NE(deregister->image(), nullptr);
    EXPECT_TRUE(HitTest::checkBarButtonItem(deregister));

    // No reply: the tag-0 alert with the failure text; OK only closes it.
    service->script(Endpoint::PendingRequest, ScriptedReply::drop());
    ASSERT_TRUE(TestDriver::tap(screen->btn_Refresh()));
    settle();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag, REQUEST_TIMEOUT_ALERT_TAG);
    tapAlertOk();
    EXPECT_EQ(where(), "screen");

    // A request arrives; Refresh shows it.
    pendingRequest("bob", "Now there is one");
    ASSERT_TRUE(TestDriver::tap(screen->btn_Refresh()));
    settle();
    EXPECT_EQ(screen->webView()->htmlString(), "Now there is one");
    EXPECT_TRUE(HitTest::checkView(screen->btn_Authorise()));

    // A 200 reply of another kind than a map (the request class hands such a reply on as
    // nothing pending; the screen itself shows it): the tag-0 alert with the reply.
    screen->PendingAuthRequestListResponse(Value("Maintenance until 10:00"), Value(200));
    settle();
    EXPECT_EQ(shownAlert(), (ShownAlert{"Maintenance until 10:00", REQUEST_TIMEOUT_ALERT_TAG}));
    tapAlertOk();
    EXPECT_EQ(where(), "screen");

    // No network: the tag-333 alert with the SDK's text; OK returns to the host.
    platform::support::Reachability::reachabilityForInternetConnection()->setCurrentReachabilityStatus(
        platform::support::NetworkStatus::NotReachable);
    auto second = open();
    EXPECT_EQ(shownAlert(), (ShownAlert{text("ZEPHAL_COMMON_ERROR_MSG"), POP_CONTROLLER_TAG}));
    tapAlertOk();
    EXPECT_EQ(where(), "home");
    EXPECT_TRUE(hostCalls().empty());
}

// A display text is shown decoded only when it is Base64 of printable UTF-8 and evidently
// encoded: padded, holding "+" or "/" or digits among its letters, or decoding to markup or to
// words with blanks between them. A plain word that merely is valid Base64 is shown as it is.
TEST(DisplayText, OnlyEvidentlyEncodedTextIsDecoded) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        // Plain words that happen to be strict Base64.
        {"Sign", "Sign"},          // decodes to the printable "J('": nothing shows it is encoded
        {"Test", "Test"},          // its bytes are no UTF-8
        {"Test1234", "Test1234"},  // digits among letters, but no UTF-8
        // Encoded single words.
        {"U2lnbg==", "Sign"},      // padded
        {"SGVsbG8=", "Hello"},
        {"U2lnbmVk", "Signed"},    // unpadded, digits among its letters
        {"xJDhu5NuZw==", "Đồng"},
        // Encoded markup.
        {"PGI+S8O9IGjhu6NwIMSR4buTbmc8L2I+", "<b>Ký hợp đồng</b>"},
        {"PGVtPkhlbGxv", "<em>Hello"},  // no padding, "+", "/" or digit: the markup tells
        {"IDxiPkhlbGxv", " <b>Hello"},  // markup after a blank
        // Encoded sentences.
        {"VHJhbnNmZXIgYWxs", "Transfer all"},  // only the blank tells
        {"UGF5IHRlbiBldXJvcw==", "Pay ten euros"},
        // Evidently encoded, but not printable text.
        {"AWFiYw==", "AWFiYw=="},  // a control character
        // Not strict Base64.
        {"abc", "abc"},            // not whole quanta
        {"SGVsbG8", "SGVsbG8"},    // unpadded
        {"SGVs bG8=", "SGVs bG8="},  // a blank is not Base64
        {"<p>Pay 10 EUR</p>", "<p>Pay 10 EUR</p>"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ZPPendingAuthRequestListController::decodeIfDataEncoded(c.text), c.shown) << c.text;
}

// The web view grows with the display text by 10 points a screen-wide line, up to 100 points
// (and scrolls then), always from the height it had at the first layout.
TEST_F(PendingFetch, WebViewHeightFollowsTheText) {
    registerDevice("bob");
    // A text whose plain width is just over the given number of screen widths.
    const auto textOfLines = [](int lines) {
        Label measure;
        std::string text;
        do {
            text += "x";
            measure.setText(text);
        } while (measure.intrinsicContentSize().width < 375.0 * lines);
        return text;
    };
    struct Row {
        int lines;
        double extra;
        bool scrolls;
    };
    const Row rows[] = {{1, 10, false}, {3, 30, false}, {10, 100, false}, {11, 100, true}, {40, 100, true}};
    std::optional<double> base;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines);
        pendingRequest("bob", textOfLines(row.lines));
        auto screen = open();
        ASSERT_TRUE(screen->webViewBaseHeight());
        if (!base) base = screen->webViewBaseHeight();
        EXPECT_EQ(*screen->webViewBaseHeight(), *base);
        // Shown twice on the same screen: the height does not grow again.
        for (int showing = 0; showing < 2; ++showing) {
            EXPECT_DOUBLE_EQ(screen->webView()->frame().height(), *base + row.extra);
            EXPECT_DOUBLE_EQ(screen->mainWebview_HeightConstraint()->constant(), *base + row.extra);
            EXPECT_EQ(screen->webView()->scrollView()->isScrollEnabled(), row.scrolls);
            ASSERT_TRUE(TestDriver::tap(rightItem(screen)));  // decline, then NO: the request stays
            ASSERT_TRUE(TestDriver::clickAlertViewButton(0));
            screen->PendingAuthRequestListResponse(screen->responseObjectDictonaryObject(), Value(200));
            settle();
        }
        // Above Authorise, inside the screen.
        EXPECT_LE(screen->webView()->frame().maxY(), screen->btn_Authorise()->frame().minY());
        auto cancel = std::make_shared<Recorder>();
        auto request = std::make_shared<RemoteAuthSignCancelRequest>();
        request->setDelegate(cancel);
        request->remoteAuthSignCancelRequest(screen->requestIdString(), nullptr);
        ASSERT_TRUE(waitForCalls(*cancel));
    }
}

// A request that does not decode to XML, or has no display text, cannot be authorised: the
// tag-0 alert, no Authorise button, and declining still works. The service hands out only what
// a device can sign: such a request comes from a service that does not, played by a scripted
// fetch reply for a readable request it holds.
TEST_F(PendingFetch, UnreadableRequestsCanOnlyBeDeclined) {
    struct Row {
        const char* what;
        Value requestInTheReply;  // what the fetch's reply carries in place of the request held
    };
    const Row rows[] = {
        {"Base64 of text that is no XML", Value(Base64::encode(std::string("this is not XML")))},
        {"no Base64 at all", Value("%%%")},
        {"no request", Value()},
        {"no display text",
         Value(Base64::encode(std::string("<Req><DeviceID/><MetaData/><AuthorisationData>n</AuthorisationData></Req>")))},
        {"a display text with markup of its own",
         Value(Base64::encode(std::string("<Req><DeviceID/><MetaData><DisplayText><b>raw</b></DisplayText></MetaData>"
                                          "<AuthorisationData>n</AuthorisationData></Req>")))},
    };
    registerDevice("bob");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        host->calls.clear();
        service->clearRecordedRequests();
        const std::int64_t id = pendingRequest("bob", "Readable");
        ASSERT_NE(id, 0);
        Value reply{{"transaction_id", Value(std::to_string(id))}};
        if (!row.requestInTheReply.isAbsent()) reply.set("request", row.requestInTheReply);
        service->script(Endpoint::PendingRequest,
                        ScriptedReply::withStatus(200, platform::foundation::JSONSerialization::stringWithJSONObject(reply, false)
                                                           .value_or("")));
        auto screen = open();
        EXPECT_EQ(shownAlert(), (ShownAlert{text("ZEPHAL_COMMON_ERROR_MSG"), REQUEST_TIMEOUT_ALERT_TAG}));
        tapAlertOk();
        EXPECT_TRUE(screen->btn_Authorise()->isHidden());
        EXPECT_FALSE(screen->btn_Authorise()->isEnabled());
        EXPECT_TRUE(screen->webView()->isHidden());
        ASSERT_TRUE(TestDriver::tap(rightItem(screen)));
        ASSERT_TRUE(TestDriver::clickAlertViewButton(1));
        settle();
        ASSERT_TRUE(shownAlert());
        EXPECT_EQ(shownAlert()->tag, POP_SIGN_CANCEL_SUCCESS_TAG);
        tapAlertOk();
        EXPECT_EQ(service->request(id)->state, ra::AuthorisationRequest::State::Declined);
        ASSERT_EQ(hostCalls().size(), 1u);
        EXPECT_EQ(hostCalls()[0].name, "requestCancelled");
        EXPECT_EQ(where(), "home");
        EXPECT_TRUE(recorded(Endpoint::SignedResult).empty());
    }
}

}  // namespace
}  // namespace zephal::testing
