// The screens' storyboards and nibs, as factories: each scene makes its controller; each nib
// builds the view tree, connects the outlets and the actions on its owner, and returns the
// content view. Layouts are ours, on a 375 × 812 screen. Then the wiring of the layers below
// the screens.
#include "Orvella_IOS/App/OrvellaScreens.h"

#include "Orvella_IOS/Screens/Kit/WiringPoint.h"

#include <mutex>
#include <stdexcept>

#include "Orvella_IOS/Resources/OrvellaResources.h"
#include "Orvella_IOS/Screens/Base/BaseNavigationController.h"
#include "Orvella_IOS/Screens/Base/BaseTabBarController.h"
#include "Orvella_IOS/Screens/Base/LoginStack.h"
#include "Orvella_IOS/Screens/Home/HomeModel.h"
#include "Orvella_IOS/Screens/Home/HomeViewController.h"
#include "Orvella_IOS/Screens/Kit/EnumConstant.h"
#include "Orvella_IOS/Screens/Kit/OVSwitchboardView.h"
#include "Orvella_IOS/Screens/Kit/StoryboardExtension.h"
#include "Orvella_IOS/Screens/Login/LoginViewController.h"
#include "Orvella_IOS/Screens/Menu/InfoAccountTableViewCell.h"
#include "Orvella_IOS/Screens/Menu/OVMenuView.h"
#include "Orvella_IOS/Screens/Menu/RowTableViewCell.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordFirstViewController.h"
#include "Orvella_IOS/Screens/Password/ChangePasswordViewController.h"
#include "Orvella_IOS/Screens/Password/ForgotPasswordViewController.h"
#include "Orvella_IOS/Screens/Password/SendOTPViewController.h"
#include "Orvella_IOS/Services/State/AppPreferences.h"
#include "Orvella_IOS/Services/State/AppSettings.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Storyboard.h"

namespace orvella {

using namespace platform::ui;
using platform::foundation::ObjectRef;

namespace {

// The design screen that every nib lays its frames out on; the autoresizing masks set below let
// views follow the real bounds.
constexpr double kWidth = 375, kHeight = 812;
constexpr unsigned kFlexible = AutoresizingFlexibleWidth | AutoresizingFlexibleHeight;

// Root view for each screen nib except the menu: white, full design size, stretching both ways.
std::shared_ptr<View> screenView() {
    auto view = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
    view->setBackgroundColor(Color::whiteColor());
    view->setAutoresizingMask(kFlexible);
    return view;
}

// The owner is connected only when it is a LoginViewController; any other owner, or a null one,
// still gets the built view back, with no outlets connected and no actions attached.
std::vector<ObjectRef> loginNib(const ObjectRef& owner) {
    auto view = screenView();
    LoginViewController::Outlets o;
    // The two fields sit 84 points apart, the same step the password screens use through
    // kFieldStep.
    o.accountViewTextField = OVViewTextField::make(Rect(16, 200, 343, OVViewTextField::kHeight));
    o.passwordViewTextField = OVViewTextField::make(Rect(16, 284, 343, OVViewTextField::kHeight));
    o.saveAccountButton = std::make_shared<Button>(Rect(16, 368, 24, 24));
    o.saveAccountLabel = std::make_shared<Label>(Rect(48, 368, 150, 24));
    // x 229 plus width 130 ends at 359, which leaves the 16-point right margin on the 375-wide
    // screen and matches the right alignment.
    o.forgotPasswordLabel = std::make_shared<Label>(Rect(229, 368, 130, 24));
    o.forgotPasswordLabel->setTextAlignment(TextAlignment::Right);
    o.loginButton = OVButton::make(Rect(16, 420, 343, 48));
    for (const std::shared_ptr<View>& v :
         std::initializer_list<std::shared_ptr<View>>{o.accountViewTextField, o.passwordViewTextField, o.saveAccountButton,
                                                      o.saveAccountLabel, o.forgotPasswordLabel, o.loginButton})
        view->addSubview(v);
    if (auto screen = std::dynamic_pointer_cast<LoginViewController>(owner)) {
        screen->connect(o);
        screen->setView(view);
        // Each action is given both by name and by member pointer, and fires on touch-up inside.
        o.loginButton->addTarget(screen, "handleTapLoginButton", &LoginViewController::handleTapLoginButton,
                                 ControlEventTouchUpInside);
        o.saveAccountButton->addTarget(screen, "handleChangeStatusSaveAccount",
                                       &LoginViewController::handleChangeStatusSaveAccount, ControlEventTouchUpInside);
    }
    return {view};
}

// Same owner rule as the log-in nib: outlets, view and the entry's action go only to a
// HomeViewController.
std::vector<ObjectRef> homeNib(const ObjectRef& owner) {
    auto view = screenView();
    HomeViewController::Outlets o;
    o.navigationBarView = OVNavigationBarView::make(Rect(0, 0, kWidth, OVNavigationBarView::kHeight));
    o.navigationBarView->setAutoresizingMask(AutoresizingFlexibleWidth);
    // The authorisation entry: one button carrying its caption and arrow.
    auto entry = std::make_shared<Button>(Rect(16, 104, 343, 56));
    entry->setBackgroundColor(Color::whiteColor());
    o.registerDevicerLabel = std::make_shared<Label>(Rect(16, 0, 280, 56));
    // The arrow ends at 327, 16 points inside the 343-wide entry; these frames are relative to the
    // entry, not the screen.
    o.rightImageView = std::make_shared<ImageView>(Rect(303, 16, 24, 24));
    entry->addSubview(o.registerDevicerLabel);
    entry->addSubview(o.rightImageView);
    view->addSubview(o.navigationBarView);
    view->addSubview(entry);
    if (auto screen = std::dynamic_pointer_cast<HomeViewController>(owner)) {
        screen->connect(o);
        screen->setView(view);
        entry->addTarget(screen, "handleRegisterDevicerCloud", &HomeViewController::handleRegisterDevicerCloud,
                         ControlEventTouchUpInside);
    }
    return {view};
}

// The menu's content gets no background colour, unlike screenView, and is not set as a
// controller's view here: the caller gets it back as the top-level object.
std::vector<ObjectRef> menuNib(const ObjectRef& owner) {
    auto content = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
    OVMenuView::Outlets o;
    o.containerView = std::make_shared<View>(content->bounds());
    o.containerView->setAutoresizingMask(kFlexible);
    // The menu starts 0 wide and clips its subviews, so the table and version label, laid out for
    // 312.5 points, stay hidden until its width changes.
    o.menuView = std::make_shared<View>(Rect(0, 0, 0, kHeight));
    o.menuView->setBackgroundColor(Color::whiteColor());
    o.menuView->setClipsToBounds(true);
    o.menuView->setAutoresizingMask(AutoresizingFlexibleHeight);
    // kWidth * 5 / 6 is 312.5; the table runs from y 44 for 812 − 44 − 56 = 712 points, which
    // leaves the bottom strip for the version label at y 764.
    o.tableView = std::make_shared<TableView>(Rect(0, 44, kWidth * 5 / 6, kHeight - 44 - 56));
    o.versionLabel = std::make_shared<Label>(Rect(16, kHeight - 48, kWidth * 5 / 6 - 32, 24));
    // The width constraint also starts at 0, matching the frame above.
    o.constraintLeftMenu = LayoutConstraint::constant(o.menuView, LayoutConstraint::Attribute::Width, 0);
    o.menuView->addConstraint(o.constraintLeftMenu);
    o.menuView->addSubview(o.tableView);
    o.menuView->addSubview(o.versionLabel);
    content->addSubview(o.containerView);
    content->addSubview(o.menuView);
    // Only an OVMenuView owner gets the outlets; the views are built either way.
    if (auto menu = std::dynamic_pointer_cast<OVMenuView>(owner)) menu->connect(o);
    return {content};
}

// The owner is ignored: the cell itself is the top-level object, built with its class name, the
// same name its nib is registered under.
std::vector<ObjectRef> rowCellNib(const ObjectRef&) {
    auto cell = std::make_shared<RowTableViewCell>(Rect(0, 0, kWidth * 5 / 6, 56), RowTableViewCell::kClassName);
    RowTableViewCell::Outlets o;
    // A 24-point icon at y 16 is centred in the 56-point row; the title fills the row's height
    // from x 56.
    o.iconImageView = std::make_shared<ImageView>(Rect(16, 16, 24, 24));
    o.titleLabel = std::make_shared<Label>(Rect(56, 0, 240, 56));
    cell->contentView()->addSubview(o.iconImageView);
    cell->contentView()->addSubview(o.titleLabel);
    cell->connect(o);
    return {cell};
}

std::vector<ObjectRef> infoCellNib(const ObjectRef&) {
    // 112 points tall: a 64-point avatar at the top left beside three text lines at y 16, 44 and
    // 68.
    auto cell = std::make_shared<InfoAccountTableViewCell>(Rect(0, 0, kWidth * 5 / 6, 112),
                                                           InfoAccountTableViewCell::kClassName);
    InfoAccountTableViewCell::Outlets o;
    o.avatarImageView = std::make_shared<ImageView>(Rect(16, 16, 64, 64));
    o.nameLabel = std::make_shared<Label>(Rect(96, 16, 200, 24));
    o.emailLabel = std::make_shared<Label>(Rect(96, 44, 200, 20));
    o.numberPhoneLabel = std::make_shared<Label>(Rect(96, 68, 200, 20));
    for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{
             o.avatarImageView, o.nameLabel, o.emailLabel, o.numberPhoneLabel})
        cell->contentView()->addSubview(v);
    cell->connect(o);
    return {cell};
}

// The password screens: the bar with a back arrow, the red title under it, the fields one below
// the other, the resend countdown under the fields (screens that take a code), and the confirm
// button.
constexpr double kMargin = 16, kFieldStep = 84, kFormTop = 152;

// Shared by the four password screens; the back arrow is drawn as a template so that the tint set
// below colours it.
std::shared_ptr<OVNavigationBarView> backBar() {
    auto bar = OVNavigationBarView::make(Rect(0, 0, kWidth, OVNavigationBarView::kHeight));
    bar->setAutoresizingMask(AutoresizingFlexibleWidth);
    // The back arrow in the brand's red, as the SDK's screens show theirs.
    if (auto icon = EnumConstant::icBack()) bar->setIconLeftButton(icon->imageWithRenderingMode(Image::RenderingMode::AlwaysTemplate));
    // Without an icon or a left button, the bar is kept as it is; neither lookup failing stops the
    // build.
    if (auto back = bar->leftButton()) back->setTintColor(EnumConstant::redColor());
    return bar;
}

std::shared_ptr<Label> screenTitle() {
    // Full width between the 16-point margins, which is 343 points on the design screen.
    auto label = std::make_shared<Label>(Rect(kMargin, 108, kWidth - 2 * kMargin, 28));
    label->setAutoresizingMask(AutoresizingFlexibleWidth);
    return label;
}

// The fields from the top of the form; returns the y below the last one.
double stackFields(View& view, std::initializer_list<std::shared_ptr<OVViewTextField>*> fields) {
    // Each pointer is an outlet slot that is filled in place. Three fields land at y 152, 236 and
    // 320 and the return is 404; a single field returns 236.
    double y = kFormTop;
    for (auto* field : fields) {
        *field = OVViewTextField::make(Rect(kMargin, y, kWidth - 2 * kMargin, OVViewTextField::kHeight));
        (*field)->setAutoresizingMask(AutoresizingFlexibleWidth);
        view.addSubview(*field);
        y += kFieldStep;
    }
    return y;
}

// The callers place it at y − 8, just under the last field, right-aligned against the right
// margin.
std::shared_ptr<Label> resendLabel(double y) {
    auto label = std::make_shared<Label>(Rect(kMargin, y, kWidth - 2 * kMargin, 24));
    label->setAutoresizingMask(AutoresizingFlexibleWidth);
    label->setTextAlignment(TextAlignment::Right);
    return label;
}

std::shared_ptr<OVButton> confirmButton(double y) {
    auto button = OVButton::make(Rect(kMargin, y, kWidth - 2 * kMargin, 48));
    button->setAutoresizingMask(AutoresizingFlexibleWidth);
    return button;
}

std::vector<ObjectRef> sendOtpNib(const ObjectRef& owner) {
    auto view = screenView();
    SendOTPViewController::Outlets o;
    o.navigationBarView = backBar();
    o.titleLabel = screenTitle();
    view->addSubview(o.navigationBarView);
    view->addSubview(o.titleLabel);
    // One field, so y is 236 and the confirm button sits at 244.
    double y = stackFields(*view, {&o.accountViewTextField});
    o.confirmButton = confirmButton(y + 8);
    view->addSubview(o.confirmButton);
    if (auto screen = std::dynamic_pointer_cast<SendOTPViewController>(owner)) {
        screen->connect(o);
        screen->setView(view);
        o.confirmButton->addTarget(screen, "handleTapConfirmButton", &SendOTPViewController::handleTapConfirmButton,
                                   ControlEventTouchUpInside);
    }
    return {view};
}

std::vector<ObjectRef> forgotPasswordNib(const ObjectRef& owner) {
    auto view = screenView();
    ForgotPasswordViewController::Outlets o;
    o.navigationBarView = backBar();
    o.titleLabel = screenTitle();
    view->addSubview(o.navigationBarView);
    view->addSubview(o.titleLabel);
    double y = stackFields(*view, {&o.passwordViewTextField, &o.confirmPasswordViewTextField, &o.otpViewTextField});
    // For three fields y is 404: the resend label covers 396 to 420, and the button starts at 436,
    // 16 below it.
    o.resetOTPLabel = resendLabel(y - 8);
    o.confirmButton = confirmButton(y + 32);
    view->addSubview(o.resetOTPLabel);
    view->addSubview(o.confirmButton);
    if (auto screen = std::dynamic_pointer_cast<ForgotPasswordViewController>(owner)) {
        screen->connect(o);
        screen->setView(view);
    }
    return {view};
}

std::vector<ObjectRef> changePasswordFirstNib(const ObjectRef& owner) {
    auto view = screenView();
    ChangePasswordFirstViewController::Outlets o;
    o.navigationBarView = backBar();
    o.titleLabel = screenTitle();
    view->addSubview(o.navigationBarView);
    view->addSubview(o.titleLabel);
    // Four fields push y to 488, so the label sits at 480 and the button at 520.
    double y = stackFields(*view, {&o.oldPasswordViewTextField, &o.passwordViewTextField,
                                   &o.confirmPasswordViewTextField, &o.otpViewTextField});
    o.resetOTPLabel = resendLabel(y - 8);
    o.confirmButton = confirmButton(y + 32);
    view->addSubview(o.resetOTPLabel);
    view->addSubview(o.confirmButton);
    if (auto screen = std::dynamic_pointer_cast<ChangePasswordFirstViewController>(owner)) {
        screen->connect(o);
        screen->setView(view);
    }
    return {view};
}

std::vector<ObjectRef> changePasswordNib(const ObjectRef& owner) {
    auto view = screenView();
    ChangePasswordViewController::Outlets o;
    o.navigationBarView = backBar();
    o.titleLabel = screenTitle();
    view->addSubview(o.navigationBarView);
    view->addSubview(o.titleLabel);
    // Three fields and no code: there is no resend label, and the button goes 8 below the stack,
    // at 412.
    double y = stackFields(*view, {&o.oldPasswordViewTextField, &o.passwordViewTextField,
                                   &o.confirmPasswordViewTextField});
    o.confirmButton = confirmButton(y + 8);
    view->addSubview(o.confirmButton);
    if (auto screen = std::dynamic_pointer_cast<ChangePasswordViewController>(owner)) {
        screen->connect(o);
        screen->setView(view);
    }
    return {view};
}

template <class T>
SceneFactory scene() {
    // Each call of the returned factory makes a new controller of type T, handed out as its
    // ViewController base.
    return [] { return std::static_pointer_cast<ViewController>(std::make_shared<T>()); };
}

// The screens' storyboards and nibs (our layouts, on a 375 × 812 screen).
void registerScreens() {
    // Not called directly: install hands it to OrvellaResources as a registration. Nibs are keyed
    // by the class name of their owner or cell; each storyboard maps scene names to factories, and
    // "ChangePassword" holds three scenes.
    auto bundle = Bundle::main();
    bundle->registerNib(LoginViewController::kClassName, loginNib);
    bundle->registerNib(HomeViewController::kClassName, homeNib);
    bundle->registerNib(OVMenuView::kClassName, menuNib);
    bundle->registerNib(RowTableViewCell::kClassName, rowCellNib);
    bundle->registerNib(InfoAccountTableViewCell::kClassName, infoCellNib);
    bundle->registerNib(SendOTPViewController::kClassName, sendOtpNib);
    bundle->registerNib(ForgotPasswordViewController::kClassName, forgotPasswordNib);
    bundle->registerNib(ChangePasswordFirstViewController::kClassName, changePasswordFirstNib);
    bundle->registerNib(ChangePasswordViewController::kClassName, changePasswordNib);

    bundle->registerStoryboard("Login", {{LoginViewController::kClassName, scene<LoginViewController>()}});
    bundle->registerStoryboard("Home", {{HomeViewController::kClassName, scene<HomeViewController>()}});
    bundle->registerStoryboard("ChangePassword",
                               {{ForgotPasswordViewController::kClassName, scene<ForgotPasswordViewController>()},
                                {ChangePasswordFirstViewController::kClassName, scene<ChangePasswordFirstViewController>()},
                                {ChangePasswordViewController::kClassName, scene<ChangePasswordViewController>()}});
    bundle->registerStoryboard("SendOTP", {{SendOTPViewController::kClassName, scene<SendOTPViewController>()}});
}

// The builders and actions of the base screens and the kit.
void wireLayers() {
    // Each call of the root builder makes a new log-in screen through makeWithModel.
    LoginStack::setRootBuilder([] { return std::static_pointer_cast<ViewController>(LoginViewController::makeWithModel()); });
    // Every call rebuilds Home from the "Home" storyboard and links controller and model both ways
    // before wrapping it, so the tab bar gets a one-element list.
    BaseTabBarController::setTabsBuilder([] {
        auto storyboard = Storyboard::storyboardWithName("Home");
        auto home = StoryboardExtension::instantiate<HomeViewController>(*storyboard);
        auto model = std::make_shared<HomeModel>();
        model->setController(home);
        home->setModel(model);
        return std::vector<std::shared_ptr<ViewController>>{BaseNavigationController::make(home)};
    });
    // Log-out only goes through AppPreferences' sign-out; what that clears is decided there.
    BaseViewController::setSignOutAction([] { AppPreferences::shared().signOut(); });
    // The setting is handed over by address, not as a copied value, so the banner reads it when it
    // asks.
    OVSwitchboardView::setHotlineSource(&AppSettings::hotline);
}

}  // namespace

void OrvellaScreens::install() {
    // The wiring sits outside the once-guard, while the registration sits inside it, so
    // registerScreens is added to OrvellaResources a single time per process.
    wireLayers();
    static std::once_flag registered;
    std::call_once(registered, [] { OrvellaResources::addRegistration(&registerScreens); });
}

std::vector<std::string> OrvellaScreens::unwired() {
    std::vector<std::string> missing;
    // Points are reported in the order WiringPoints::all lists them.
    for (const auto* point : WiringPoints::all())
        if (!point->wired()) missing.push_back(point->name());
    return missing;
}

void OrvellaScreens::requireWired() {
    const auto missing = unwired();
    if (missing.empty()) return;
    std::string names;
    // Joins with ", " from the second name on: {"a", "b"} gives "a, b".
    for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
    throw std::logic_error("the app's screens are not wired (OrvellaScreens::install): " + names);
}

}  // namespace orvella
