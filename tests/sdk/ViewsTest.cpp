/*
 * Checks that the SDK's small screens and table cells come out of their nibs with the expected
 * texts, colours, images, frames and outlets, and that the branding record ignores inputs that are
 * not dictionaries. Before each test, the SmallViews fixture prepares the SDK resources. It builds
 * cells by registering a nib with a throwaway table and dequeuing one, and it can place a view in
 * the key window so the test driver can type into it and tap it. Several tests first change
 * process-wide state, such as preferred languages, the main bundle's strings, branding colours or
 * the device screen, and only then build the view under test.
 */
#include <gtest/gtest.h>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Locale.h"
#include "platform/ui/TableView.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/Text.h"
#include "platform/ui/ViewController.h"
#include "SdkTestSupport.h"
#include "ZephalMobileSDK/CommonFiles/ZPBrandingModel.h"
#include "ZephalMobileSDK/Screens/AboutTableCell.h"
#include "ZephalMobileSDK/Screens/AppSettingsTableCell.h"
#include "ZephalMobileSDK/Screens/CustomAlertviewTQW.h"
#include "ZephalMobileSDK/Screens/GetMobileNumberView.h"
#include "ZephalMobileSDK/Screens/GetOTPOnAuthenticationView.h"
#include "ZephalMobileSDK/Screens/LoginTableViewCell.h"
#include "ZephalMobileSDK/Screens/PendingAuthCellOne.h"
#include "ZephalMobileSDK/Screens/PendingAuthCellTwo.h"
#include "ZephalMobileSDK/Screens/SideMenuCustomCell.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"
#include "ZephalMobileSDK/Screens/ZephalTabBarButtonsView.h"

namespace zephal::testing {
namespace {

using platform::foundation::Value;
using namespace platform::ui;

class SmallViews : public SdkTest {
protected:
    // Runs SdkTest's setup first, so the manager is built in the environment that setup prepares.
    // The manager itself is dropped at once, and the (void) cast only keeps the unused variable
    // from drawing a warning.
    void SetUp() override {
        SdkTest::SetUp();
        ZephalManager setUpResources;  // the facade's first use registers the screens' nibs
        (void)setUpResources;
    }
    // A cell as a table makes it from the SDK's nib.
    template <class Cell>
    std::shared_ptr<Cell> cellFromNib(const std::string& nib) {
        // Each call makes a new 375 by 600 table, so a cell never comes from another call's reuse
        // queue. The nib is registered with its own name as the reuse identifier.
        // dynamic_pointer_cast yields null when the dequeued cell is not a Cell, which the tests
        // catch with ASSERT_NE.
        auto table = std::make_shared<TableView>(Rect(0, 0, 375, 600));
        table->registerNib(nib, session()->loadBundleResource(), nib);
        return std::dynamic_pointer_cast<Cell>(table->dequeueReusableCellWithIdentifier(nib));
    }
    // Shows a view in the middle of the key window's screen.
    void show(const std::shared_ptr<View>& view) {
        // Each call installs a new root view controller, replacing whatever the key window showed
        // before. It centres the view on that controller's view before adding it, so the view is
        // on screen for TestDriver to type into and tap.
        auto screen = std::make_shared<ViewController>();
        window->setRootViewController(screen);
        view->setCenter(screen->view()->center());
        screen->view()->addSubview(view);
    }
    // Compares the child's frame, which is in its superview's coordinates, with the parent's
    // bounds from 0,0 to width,height. Touching edges pass because every comparison is inclusive.
    // The check only means what it says when the child's superview is the parent or shares its
    // origin.
    static bool inside(const std::shared_ptr<View>& child, const std::shared_ptr<View>& parent) {
        auto frame = child->frame();
        return frame.minX() >= 0 && frame.minY() >= 0 && frame.maxX() <= parent->bounds().width() &&
               frame.maxY() <= parent->bounds().height();
    }
};

TEST_F(SmallViews, OneTimeCodeEntryViewTakesTheSdkTexts) {
    // The language is set before the view is made, so its texts come from the Vietnamese strings.
    // The literal check on the cancel title shows that text() and the view really used that
    // language rather than both falling back to the keys.
    Locale::setPreferredLanguages({"vi-VN"});
    auto view = HNCustomViewFromXib::make<GetOTPOnAuthenticationView>();
    ASSERT_NE(view->customView(), nullptr);
    EXPECT_EQ(view->frame().size, view->customView()->bounds().size) << "a zero frame takes the nib's size";
    EXPECT_TRUE(view->clipsToBounds());
    EXPECT_EQ(view->textField_otpNumber()->placeholder(), text("ZEPHAL_LOGIN_PAGE_INPUT_OTP_PLACEHOLDER"));
    // The cancel title is the upper-cased string, while Done and Resend keep the string's own
    // case.
    EXPECT_EQ(view->button_Cancel()->titleForState(ControlStateNormal), Text::uppercase(text("ZEPHAL_COMMON_CANCEL")));
    EXPECT_EQ(view->button_Done()->titleForState(ControlStateNormal), text("ZEPHAL_COMMON_DONE"));
    EXPECT_EQ(view->button_ResendOTP()->titleForState(ControlStateNormal), text("ZEPHAL_LOGIN_PAGE_BTN_LABEL_OTP_RESEND"));
    EXPECT_EQ(view->button_Cancel()->titleForState(ControlStateNormal), "HỦY");
    EXPECT_FALSE(view->label_Title()->text().empty()) << "title and detail stay as the nib has them";
    // The view clips to its bounds, so every outlet must lie within the nib's root view to be seen
    // whole.
    for (const std::shared_ptr<View>& part : std::initializer_list<std::shared_ptr<View>>{
             view->label_Title(), view->label_Detail(), view->textField_otpNumber(), view->button_Cancel(),
             view->button_Done(), view->button_ResendOTP()})
        EXPECT_TRUE(inside(part, view->customView())) << HitTest::describe(part);

    show(view);
    // typeText reports how many characters the field accepted, plus an outcome text shown on
    // failure. All six digits must go in, and tapping Done must then succeed.
    auto typed = TestDriver::typeText(view->textField_otpNumber(), "123456");
    EXPECT_EQ(typed.accepted, 6u) << typed.outcome;
    EXPECT_TRUE(TestDriver::tap(view->button_Done()));
}

TEST_F(SmallViews, MobileNumberViewTakesTheHostsTextsOrShowsTheKeys) {
    // With no host strings the view shows each key itself, so these checks read the keys the view
    // asks for. The given frame is kept, and the layer is rounded to 5 and clipped.
    auto bare = HNCustomViewFromXib::make<GetMobileNumberView>(Rect(30, 200, 315, 230));
    EXPECT_EQ(bare->frame(), Rect(30, 200, 315, 230));
    EXPECT_DOUBLE_EQ(bare->layer().cornerRadius, 5);
    EXPECT_TRUE(bare->clipsToBounds());
    EXPECT_EQ(bare->label_Title()->text(), "ZEPHAL_VIEWER_AUTHERIZED_SIGNING_IN_PROGRESS_MESSAGE_TITLE");
    EXPECT_EQ(bare->label_Detail()->text(), "ZEPHAL_LOGIN_PAGE_INPUT_MOBILE_NUMBER_NOTE");
    EXPECT_EQ(bare->textField_mobileNumber()->placeholder(),
              "ZEPHAL_DIALOG_EDIT_SIGNATURE_FIELD_SETTING_MOBILE_NUMBER_REQUIRED_ERROR_MSG");
    EXPECT_EQ(bare->button_Cancel()->titleForState(ControlStateNormal), "ZEPHAL_COMMON_CANCEL");
    EXPECT_EQ(bare->button_Done()->titleForState(ControlStateNormal), "ZEPHAL_COMMON_NEXT");

    // Gives the main bundle English strings for four of the keys. The view made afterwards
    // upper-cases the title and both button titles but keeps the detail as given.
    Bundle::main()->setStrings("en", {{"ZEPHAL_VIEWER_AUTHERIZED_SIGNING_IN_PROGRESS_MESSAGE_TITLE", "Signing"},
                                      {"ZEPHAL_LOGIN_PAGE_INPUT_MOBILE_NUMBER_NOTE", "Your number"},
                                      {"ZEPHAL_COMMON_CANCEL", "Cancel"},
                                      {"ZEPHAL_COMMON_NEXT", "Next"}});
    auto hosted = HNCustomViewFromXib::make<GetMobileNumberView>();
    EXPECT_EQ(hosted->label_Title()->text(), "SIGNING");
    EXPECT_EQ(hosted->label_Detail()->text(), "Your number");
    EXPECT_EQ(hosted->button_Cancel()->titleForState(ControlStateNormal), "CANCEL");
    EXPECT_EQ(hosted->button_Done()->titleForState(ControlStateNormal), "NEXT");
    EXPECT_EQ(hosted->textField_mobileNumber()->keyboardType(), KeyboardType::PhonePad);
    // Empties the English strings again so the main bundle does not keep these texts beyond this
    // test.
    Bundle::main()->setStrings("en", {});
}

TEST_F(SmallViews, DecodedViewsTakeTheirContentFromTheHostsBundle) {
    // With no nib of this name registered in the main bundle, decoded loads neither the root view
    // nor any outlet, yet still returns a view with the given frame.
    auto withoutNib = HNCustomViewFromXib::decoded<GetMobileNumberView>(Rect(0, 0, 100, 40));
    EXPECT_EQ(withoutNib->customView(), nullptr);
    EXPECT_EQ(withoutNib->label_Title(), nullptr);

    auto main = Bundle::main();
    // Registers a nib that yields a bare 300 by 300 view. decoded adds that view as its subview
    // but, unlike make with a zero frame, keeps the frame it was given.
    main->registerNib("GetOTPOnAuthenticationView", [](const platform::foundation::ObjectRef&) -> std::vector<platform::foundation::ObjectRef> {
        return {std::make_shared<View>(Rect(0, 0, 300, 300))};
    });
    auto decoded = HNCustomViewFromXib::decoded<GetOTPOnAuthenticationView>(Rect(5, 6, 100, 40));
    ASSERT_NE(decoded->customView(), nullptr);
    EXPECT_EQ(decoded->customView()->superview(), decoded);
    EXPECT_EQ(decoded->frame(), Rect(5, 6, 100, 40)) << "the decoded frame stays";
}

TEST_F(SmallViews, TabBarButtonsStandFiftyApartWithIconsAboveTheirTitles) {
    // Both buttons belong to the "Login" document type in a 320-wide bar with a count of 2, at
    // indexes 0 and 1.
    auto settings = ZephalTabBarButtonsView::initWithDocumentType(2, Rect(0, 0, 320, 50), 0, "Login");
    auto about = ZephalTabBarButtonsView::initWithDocumentType(2, Rect(0, 0, 320, 50), 1, "Login");
    // Each button is 70 by 50. The expected origins 110 and 160 are 50 apart, and the third of
    // three at 185 fits the same arithmetic: 160 − 25 × count + 50 × index.
    EXPECT_EQ(settings->frame(), Rect(110, 0, 70, 50));
    EXPECT_EQ(about->frame(), Rect(160, 0, 70, 50));
    EXPECT_EQ(settings->currentTitle(), text("ZEPHAL_MENU_SETTINGS"));
    EXPECT_EQ(about->currentTitle(), text("ZEPHAL_MAIN_MENU_ABOUT"));
    EXPECT_EQ(settings->currentImage()->name(), "ZephalMobileBundle.bundle/settings_icon.png");
    EXPECT_EQ(about->currentImage()->name(), "ZephalMobileBundle.bundle/about_icon.png");
    EXPECT_TRUE(about->currentImage()->isTemplate());
    EXPECT_EQ(about->tintColor(), Color::black());
    EXPECT_EQ(about->titleColorForState(ControlStateNormal), Color::black());
    EXPECT_EQ(about->titleLabel()->font(), Font::systemFont(10));
    EXPECT_EQ(about->tag(), 1);
    EXPECT_FALSE(about->clipsToBounds());
    EXPECT_EQ(about->backgroundColor(), Color::clear());
    // The title is measured in the same 10-point system font the button uses, because the image's
    // right inset must be minus that width. The image's top inset is −(12 + 4) and its bottom −8,
    // while the title's insets are fixed at left −25 and bottom −29.
    const double titleWidth = Font::systemFont(10).widthOfText(about->currentTitle());
    EXPECT_EQ(about->titleEdgeInsets(), (EdgeInsets{0, -25, -29, 0}));
    EXPECT_EQ(about->imageEdgeInsets(), (EdgeInsets{-(12 + 4), 0, -8, -titleWidth}));

    // An index past the two Login entries still gets a frame, but no title and no image.
    auto past = ZephalTabBarButtonsView::initWithDocumentType(3, Rect(0, 0, 320, 50), 2, "Login");
    EXPECT_EQ(past->frame(), Rect(185, 0, 70, 50));
    EXPECT_EQ(past->currentTitle(), "");
    EXPECT_EQ(past->currentImage(), nullptr);

    // A "Document" button at index 0 has an empty title, yet it is expected to carry the settings
    // icon.
    auto other = ZephalTabBarButtonsView::initWithDocumentType(1, Rect(0, 0, 320, 50), 0, "Document");
    EXPECT_EQ(other->currentTitle(), "");
    ASSERT_NE(other->currentImage(), nullptr) << "an empty title matches the empty settings title";
    EXPECT_EQ(other->currentImage()->name(), "ZephalMobileBundle.bundle/settings_icon.png");
}

TEST_F(SmallViews, CellsFromTheirNibsWithTheBrandingLevels) {
    // Branding colours are set as hex strings before the cells are made, and each level gets a
    // distinct value so every check shows which level a part takes. Level one is the settings
    // tint, five the menu title, six both bars and eight the notification background.
    ZephalManager::setLevelOneColor(std::string("#101010"));
    ZephalManager::setLevelFiveColor(std::string("#505050"));
    ZephalManager::setLevelSixColor(std::string("#606060"));
    ZephalManager::setLevelEightColor(std::string("#808080"));

    auto settings = cellFromNib<AppSettingsTableCell>("AppSettingsTableCell");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->tintColor(), Color::rgb255(0x10, 0x10, 0x10));
    ASSERT_NE(settings->labelAppSettingsCell(), nullptr);

    auto menu = cellFromNib<SideMenuCustomCell>("SideMenuCustomCell");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->labelSideMenuTitle()->textColor(), Color::rgb255(0x50, 0x50, 0x50));
    EXPECT_EQ(menu->labelTopBar()->backgroundColor(), Color::rgb255(0x60, 0x60, 0x60));
    EXPECT_EQ(menu->labelBottomBar()->backgroundColor(), Color::rgb255(0x60, 0x60, 0x60));
    EXPECT_EQ(menu->notificationBackgroundView()->backgroundColor(), Color::rgb255(0x80, 0x80, 0x80));
    ASSERT_NE(menu->notificationCounterLabel(), nullptr);
    ASSERT_NE(menu->imageviewSideMenuIcon(), nullptr);
    // The counter sits inside the notification background view, so it is drawn over the
    // level-eight colour.
    EXPECT_EQ(menu->notificationCounterLabel()->superview(), menu->notificationBackgroundView());

    auto one = cellFromNib<PendingAuthCellOne>("PendingAuthCellOne");
    auto two = cellFromNib<PendingAuthCellTwo>("PendingAuthCellTwo");
    auto about = cellFromNib<AboutTableCell>("AboutTableCell");
    ASSERT_TRUE(one && two && about);
    // Pairs each label outlet with the cell that should own it. Every label must exist, start
    // empty, and sit under that cell's content view rather than another cell's.
    const std::pair<std::shared_ptr<Label>, std::shared_ptr<TableViewCell>> outlets[] = {
        {one->label_Title1(), one},        {one->label_Info1(), one},          {two->label_Title2(), two},
        {two->label_Info2(), two},         {about->labelAboutTitle(), about},  {about->labelAboutValue(), about}};
    for (const auto& [label, cell] : outlets) {
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "") << "nothing writes into these cells but their users";
        EXPECT_TRUE(label->isDescendantOfView(cell->contentView().get())) << "the outlet is the cell's own label";
    }
    // The nib name used as the table's identifier comes back as the cell's reuse identifier.
    EXPECT_EQ(one->reuseIdentifier(), "PendingAuthCellOne");
}

TEST_F(SmallViews, LoginCellMovesItsFieldOnlyOnTheFivePointFiveInchClass) {
    // On the fixture's default screen the field sits 40 from the leading edge, both by frame and
    // by constraint.
    auto usual = cellFromNib<LoginTableViewCell>("LoginTableViewCell");
    ASSERT_NE(usual, nullptr);
    EXPECT_EQ(usual->loginCellTextField()->frame().x(), 40);
    EXPECT_EQ(usual->loginTextFieldLeadingConstraint()->constant(), 40);

    // Switching to a 414 by 736 screen only affects cells made afterwards. The usual cell, made
    // before the switch, still reads 40 and serves as the reference for y, width and height.
    platform::device::DeviceProfile::current().setScreen(414, 736, 3, 3);
    auto plus = cellFromNib<LoginTableViewCell>("LoginTableViewCell");
    const Rect before = usual->loginCellTextField()->frame();
    // On that screen the field moves to 20 while keeping the usual cell's y, width and height, and
    // the leading constraint follows.
    EXPECT_EQ(plus->loginCellTextField()->frame(), Rect(20, before.y(), before.width(), before.height()));
    EXPECT_EQ(plus->loginTextFieldLeadingConstraint()->constant(), 20);
}

TEST_F(SmallViews, RegistrationSuccessViewIsRoundedWithTheLevelOneIcon) {
    // The level-one colour and Vietnamese are set before init because the view takes both when it
    // is made. The literal title check pins the Vietnamese OK string.
    ZephalManager::setLevelOneColor(std::string("#0A0B0C"));
    Locale::setPreferredLanguages({"vi"});
    auto success = CustomAlertviewTQW::init();
    EXPECT_DOUBLE_EQ(success->layer().cornerRadius, 5);
    EXPECT_TRUE(success->clipsToBounds());
    EXPECT_EQ(success->buttonOkAlert()->titleForState(ControlStateNormal), text("ZEPHAL_COMMON_OK"));
    EXPECT_EQ(success->buttonOkAlert()->titleForState(ControlStateNormal), "Đồng ý");
    // The title is clipped rather than truncated and may shrink its font to fit the button's
    // width.
    EXPECT_EQ(success->buttonOkAlert()->titleLabel()->lineBreakMode(), LineBreakMode::Clipping);
    EXPECT_TRUE(success->buttonOkAlert()->titleLabel()->adjustsFontSizeToFitWidth());
    EXPECT_EQ(success->imageViewAlert()->image()->name(), "ZephalMobileBundle.bundle/deviceregister_success_icon.png");
    // The icon is a template image, so the level-one tint colours it.
    EXPECT_TRUE(success->imageViewAlert()->image()->isTemplate());
    EXPECT_EQ(success->imageViewAlert()->tintColor(), Color::rgb255(0x0A, 0x0B, 0x0C));
}

TEST(BrandingRecordInput, TextsAndListsGiveAnEmptyRecord) {
    // Text, array, null and number inputs each give a record in which all thirteen colour levels,
    // the logo and both URLs are absent and isAdmin is false.
    for (const Value& input : {Value("colors"), Value(platform::foundation::Array{Value("level_1")}), Value(), Value(12)}) {
        auto record = ZPBrandingModel::initWithDictionary(input);
        for (int level = 1; level <= 13; ++level) EXPECT_TRUE(record->colorLevel(level).isAbsent());
        EXPECT_TRUE(record->logoImage().isAbsent());
        EXPECT_TRUE(record->logoURL().isAbsent());
        EXPECT_TRUE(record->faviIconURL().isAbsent());
        EXPECT_FALSE(record->isAdmin());
    }
    // A dictionary with no colour keys still fills the logo and favicon fields, while colour level
    // one stays absent.
    auto noColours = ZPBrandingModel::initWithDictionary(*platform::foundation::JSONSerialization::JSONObjectWithData(
        R"({"logo": "L", "logo_url": "U", "favicon_url": "F"})"));
    EXPECT_EQ(noColours->logoImage(), Value("L"));
    EXPECT_EQ(noColours->faviIconURL(), Value("F"));
    EXPECT_TRUE(noColours->colorLevelOne().isAbsent());
}

}  // namespace
}  // namespace zephal::testing
