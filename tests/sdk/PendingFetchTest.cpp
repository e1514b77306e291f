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
#include "platform/ui/TestDriver.h"
#include "platform/ui/Text.h"
#include "sdk/PendingScreenFixture.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"

namespace zephal::testing {
namespace {

using namespace platform::ui;
using ra::Endpoint;
using ra::ScriptedReply;

class PendingFetch : public PendingScreenTest {};

TEST_F(PendingFetch, ShowsTheRequestWithAuthoriseAndDecline) {
    registerDevice("bob");
    pendingRequest("bob", "Ký hợp đồng số 42 &amp; phụ lục");
    auto screen = open();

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
    EXPECT_TRUE(hostCalls().empty());
}

}  // namespace
}  // namespace zephal::testing
