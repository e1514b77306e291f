/*
 * Tests resource lookup through static entry points such as Storyboard::storyboardWithName,
 * Nib::nibWithName, Image::named and Font::namedOrSystem, after the test registers factories,
 * strings, images and fonts on named bundles. The cases cover storyboard scenes by identifier,
 * including a type mismatch that ends the program, localised strings chosen by the preferred
 * languages with their fallbacks, bundle paths, nib factories that wire an owner's outlets and
 * actions, images and fonts, and controllers and table cells built from a bundle's nibs. The last
 * group checks that each listed configuration change advances ConfigurationEpoch and that
 * EpochCached derives its value again only after the epoch has moved.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/ConfigurationEpoch.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Locale.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "support/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "support/TestEnvironment.h"
#include "support/StandIns.h"

using namespace platform::ui;
using platform::foundation::ObjectRef;

namespace {

using ResourcesTest = orvella::testing::FreshTest;

// Two separate types are needed so that a scene whose factory builds one can be requested as the
// other, which the death test below expects to end the program.
class LoginScreen : public ViewController {
public:
    std::string className() const override { return "LoginScreen"; }
};
class HomeScreen : public ViewController {
public:
    std::string className() const override { return "HomeScreen"; }
};

// Each factory lambda makes a new controller on every call. "WrongClass" maps to a HomeScreen, so
// requesting it as a LoginScreen yields a type that does not match.
void registerLoginStoryboard() {
    Bundle::main()->registerStoryboard("LoginTest", {{"LoginScreen", [] { return std::make_shared<LoginScreen>(); }},
                                                     {"WrongClass", [] { return std::make_shared<HomeScreen>(); }}});
}

TEST_F(ResourcesTest, StoryboardScenesByIdentifier) {
    registerLoginStoryboard();
    auto board = Storyboard::storyboardWithName("LoginTest");
    ASSERT_NE(board, nullptr);
    // An unknown storyboard name gives null instead of ending the program.
    EXPECT_EQ(Storyboard::storyboardWithName("Nowhere"), nullptr);
    auto login = board->instantiate<LoginScreen>("LoginScreen");
    ASSERT_NE(login, nullptr);
    // The factory runs on every instantiation, so two calls give two distinct pointers.
    EXPECT_NE(board->instantiate<LoginScreen>("LoginScreen"), login) << "every instantiation is a new controller";
    // The untyped call returns null for an unknown identifier, whereas the typed instantiate in
    // the next test ends the program.
    EXPECT_EQ(board->instantiateViewControllerWithIdentifier("Missing"), nullptr);
}

TEST_F(ResourcesTest, AMismatchedStoryboardIdentifierEndsTheProgram) {
    // The "threadsafe" style runs the statement in a child process that re-executes the test
    // binary, which matters when the process already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    registerLoginStoryboard();
    auto board = Storyboard::storyboardWithName("LoginTest");
    // "HomeScreen" is not a registered identifier at all, while "WrongClass" is registered but
    // builds a HomeScreen; both paths are expected to print the same message.
    EXPECT_DEATH(board->instantiate<LoginScreen>("HomeScreen"),
                 "Could not instantiateViewController with identifier: HomeScreen");
    EXPECT_DEATH(board->instantiate<LoginScreen>("WrongClass"),
                 "Could not instantiateViewController with identifier: WrongClass");
}

TEST_F(ResourcesTest, LocalisationPicksTheDeviceLanguageAndFallsBackToTheKeyOrTheDefault) {
    auto sdk = Bundle::resourceBundle("ResTestBundle");
    // English holds both keys and Vietnamese holds only OK, so a lookup of CANCEL under "vi" shows
    // whether the key is returned or the English text.
    sdk->setStrings("en", {{"ZEPHAL_COMMON_OK", "OK"}, {"ZEPHAL_COMMON_CANCEL", "Cancel"}});
    sdk->setStrings("vi", {{"ZEPHAL_COMMON_OK", "Đồng ý"}});
    struct Case {
        std::vector<std::string> languages;
        std::string key, value, expected;
    };
    // "vi-VN" matches the "vi" table without its region. "fr-FR" has no table, so the next
    // preferred language, "vi", wins. With only "fr" nothing matches, and the English table is
    // used.
    std::vector<Case> cases{
        {{"vi-VN"}, "ZEPHAL_COMMON_OK", "", "Đồng ý"},
        {{"en"}, "ZEPHAL_COMMON_OK", "", "OK"},
        {{"fr-FR", "vi"}, "ZEPHAL_COMMON_OK", "", "Đồng ý"},  // the first language the bundle has
        {{"fr"}, "ZEPHAL_COMMON_OK", "", "OK"},               // none: the development language
        {{"vi"}, "ZEPHAL_COMMON_CANCEL", "", "ZEPHAL_COMMON_CANCEL"},  // missing in Vietnamese: the key
        {{"vi"}, "ZEPHAL_UNKNOWN", "fallback", "fallback"},            // missing with a default: the default
    };
    for (auto& c : cases) {
        // Every case lists at least one language, so front() is always valid here.
        SCOPED_TRACE(c.key + " in " + c.languages.front());
        Locale::setPreferredLanguages(c.languages);
        EXPECT_EQ(sdk->localizedString(c.key, c.value), c.expected);
    }
    Locale::setPreferredLanguages({"vi-VN"});
    // No strings were registered on the main bundle, so the key itself comes back even though
    // "vi-VN" is preferred.
    EXPECT_EQ(Bundle::main()->localizedString("ZEPHAL_COMMON_OK"), "ZEPHAL_COMMON_OK")
        << "the main bundle has its own tables";
    EXPECT_EQ(sdk->preferredLocalizations().front(), "vi");
}

TEST_F(ResourcesTest, BundlesPathsAndIdentifiers) {
    auto sdk = Bundle::resourceBundle("ResPathBundle");
    // Creating the resource bundle makes it findable from the main bundle under the "bundle"
    // extension, and withPath maps that path back to the same object.
    auto path = Bundle::main()->pathForResource("ResPathBundle", "bundle");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(Bundle::withPath(*path), sdk);
    EXPECT_FALSE(Bundle::main()->pathForResource("NoSuchBundle", "bundle").has_value());
    Bundle::main()->setBundleIdentifier("vn.test.host");
    EXPECT_EQ(Bundle::main()->bundleIdentifier(), "vn.test.host");
}

// A nib factory builds a view tree, connects the owner's outlets and actions and sets tags.
class CardOwner : public platform::foundation::Object {
public:
    // The outlets are weak, so they stay valid only while the card returned by the nib keeps its
    // subviews; the check on the button after instantiation relies on that.
    std::weak_ptr<Label> labelMessage;
    std::weak_ptr<Button> buttonOk;
    int okTaps = 0;
    // The sender's tag is added, so one tap on the button tagged 7 brings okTaps to exactly 7,
    // which proves that the sender is that button.
    void okAction(std::shared_ptr<Button> sender) { okTaps += static_cast<int>(sender->tag()); }
};
class Card : public View {
public:
    using View::View;
    std::string className() const override { return "Card"; }
    // Records the subview count at wake time; a count of 2 means the label and the button were
    // added before awakeFromNib ran.
    void awakeFromNib() override { awoken = subviews().size(); }
    std::size_t awoken = 0;
};

TEST_F(ResourcesTest, NibFactoriesConnectOutletsTagsAndActions) {
    auto bundle = Bundle::resourceBundle("ResNibBundle");
    // The factory gets the owner as a plain ObjectRef and wires outlets and the action only when
    // it is a CardOwner; any other owner still gets the view tree, with nothing connected.
    bundle->registerNib("Card", [](const ObjectRef& ownerRef) -> std::vector<ObjectRef> {
        auto card = std::make_shared<Card>(Rect(0, 0, 300, 200));
        auto label = std::make_shared<Label>(Rect(10, 10, 280, 40));
        auto ok = std::make_shared<Button>(Rect(100, 150, 100, 40));
        ok->setTitle("OK", ControlStateNormal);
        ok->setTag(7);
        card->addSubview(label);
        card->addSubview(ok);
        if (auto owner = std::dynamic_pointer_cast<CardOwner>(ownerRef)) {
            owner->labelMessage = label;
            owner->buttonOk = ok;
            ok->addTarget(owner, "okAction", &CardOwner::okAction, ControlEventTouchUpInside);
        }
        return {card};
    });
    auto owner = std::make_shared<CardOwner>();
    auto nib = Nib::nibWithName("Card", bundle);
    ASSERT_NE(nib, nullptr);
    // Without a bundle argument the name is not found, because it was registered only on
    // ResNibBundle.
    EXPECT_EQ(Nib::nibWithName("Card"), nullptr) << "nibs belong to their bundle";
    auto objects = nib->instantiateWithOwner(owner);
    ASSERT_EQ(objects.size(), 1u);
    auto card = std::dynamic_pointer_cast<Card>(objects[0]);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->awoken, 2u) << "awakeFromNib runs after the tree is built";
    ASSERT_NE(owner->buttonOk.lock(), nullptr);
    // Actions are listed by the name passed to addTarget, here "okAction" for touch-up-inside.
    EXPECT_EQ(owner->buttonOk.lock()->actionsForControlEvent(ControlEventTouchUpInside), std::vector<std::string>{"okAction"});
    // The first tap is refused because the card is in no key window; the next lines put it under a
    // key, visible window's root view, after which the same tap goes through.
    EXPECT_EQ(TestDriver::tap(owner->buttonOk.lock()).refusal, TouchRefusal::NotInKeyWindow)
        << "a card that is on no screen cannot be tapped";
    auto window = Window::make();
    window->setRootViewController(std::make_shared<ViewController>());
    window->makeKeyAndVisible();
    window->rootViewController()->view()->addSubview(card);
    EXPECT_TRUE(TestDriver::tap(owner->buttonOk.lock()));
    EXPECT_EQ(owner->okTaps, 7) << "the action gets the button as sender";
}

TEST_F(ResourcesTest, ImagesAndFontsByNameWithTheirFallbacks) {
    auto sdk = Bundle::resourceBundle("ResImgBundle");
    sdk->registerImage("back_icon_arrow.png", {24, 24});
    Bundle::main()->registerImage("ic_menu", {24, 24}, 3);
    auto back = Image::named("ResImgBundle.bundle/back_icon_arrow.png");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->size(), (Size{24, 24}));
    EXPECT_NE(Image::named("ic_menu"), nullptr);
    EXPECT_EQ(Image::named("ic_missing"), nullptr);
    EXPECT_EQ(Image::named("ResImgBundle.bundle/missing.png"), nullptr);
    // A new image is returned with the template mode, and the source image keeps its own mode.
    auto tinted = back->imageWithRenderingMode(Image::RenderingMode::AlwaysTemplate);
    EXPECT_TRUE(tinted->isTemplate());
    EXPECT_FALSE(back->isTemplate()) << "the original keeps its mode";
    // An 80x50 image drawn at scale 2 is encoded to PNG and decoded at the same scale, so the
    // point size comes back as 80x50.
    auto fromPng = Image::withData(Image::drawn({80, 50}, 2, "text")->pngData(), 2);
    ASSERT_NE(fromPng, nullptr);
    EXPECT_EQ(fromPng->size(), (Size{80, 50})) << "the PNG round trip keeps the pixel size";
    // Three bytes that are not a PNG give null instead of an image.
    EXPECT_EQ(Image::withData({'n', 'o', 't'}), nullptr);

    Font::registerFont("FS-Magistral-Bold");
    // A registered font is found, so no fallback is flagged, while an unregistered name gives the
    // system font at the requested 14 points with fallback set. The strict named() call returns an
    // empty optional instead.
    EXPECT_FALSE(Font::namedOrSystem("FS-Magistral-Bold", 14).fallback);
    auto missing = Font::namedOrSystem("FS-Magistral-Medium", 14);
    EXPECT_TRUE(missing.fallback);
    EXPECT_TRUE(missing.isSystem());
    EXPECT_EQ(missing.pointSize, 14);
    EXPECT_FALSE(Font::named("FS-Magistral-Medium", 14).has_value());
}

}  // namespace

namespace {

// viewDidLoad reads the outlet, so seenInDidLoad shows whether the nib had connected it before
// viewDidLoad ran.
class NibScreen : public ViewController {
public:
    using ViewController::ViewController;
    std::string className() const override { return "NibScreen"; }
    std::weak_ptr<Label> titleLabel;
    std::string seenInDidLoad;
    void viewDidLoad() override { seenInDidLoad = titleLabel.lock() ? titleLabel.lock()->text() : "no outlet"; }
};

class RowCell : public TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::string className() const override { return "RowCell"; }
    bool awoken = false;
    void awakeFromNib() override { awoken = true; }
};

TEST_F(ResourcesTest, ControllersAndCellsLoadFromTheirBundlesNibs) {
    auto bundle = Bundle::resourceBundle("ResScreenBundle");
    // The factory installs the root as the owner's view and sets its outlet. The controller built
    // below names this nib and bundle in its constructor.
    bundle->registerNib("NibScreen", [](const ObjectRef& ownerRef) -> std::vector<ObjectRef> {
        auto root = std::make_shared<View>(Rect(0, 0, 375, 812));
        auto label = std::make_shared<Label>(Rect(16, 60, 343, 21));
        label->setText("AUTHORISATION REQUESTS");
        root->addSubview(label);
        if (auto owner = std::dynamic_pointer_cast<NibScreen>(ownerRef)) {
            owner->setView(root);
            owner->titleLabel = label;
        }
        return {root};
    });
    // The cell factory ignores the owner and returns the cell as the nib's only object.
    bundle->registerNib("RowCell", [](const ObjectRef&) -> std::vector<ObjectRef> {
        return {std::make_shared<RowCell>(Rect(0, 0, 375, 56))};
    });
    auto screen = std::make_shared<NibScreen>("NibScreen", bundle);
    // Asking for view() is what runs the nib factory and then viewDidLoad; before that nothing is
    // loaded.
    EXPECT_FALSE(screen->isViewLoaded()) << "views load lazily";
    EXPECT_EQ(screen->view()->subviews().size(), 1u);
    EXPECT_EQ(screen->seenInDidLoad, "AUTHORISATION REQUESTS") << "outlets are connected before viewDidLoad";

    auto table = std::make_shared<TableView>(Rect(0, 0, 375, 400));
    // Registers the nib under the reuse identifier "RowCell". Dequeuing builds a cell from it,
    // runs awakeFromNib and stamps the identifier on the cell.
    table->registerNib("RowCell", bundle, "RowCell");
    auto cell = std::dynamic_pointer_cast<RowCell>(table->dequeueReusableCellWithIdentifier("RowCell"));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->awoken);
    EXPECT_EQ(cell->reuseIdentifier(), "RowCell");
    EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Unregistered"), nullptr);
}

}  // namespace

namespace {

using platform::foundation::ConfigurationEpoch;
using platform::foundation::EpochCached;

using ConfigurationEpochTest = orvella::testing::FreshTest;

// Whatever a kept header field or setting is derived from moves the epoch on when it changes, so
// that nothing derived from it is used again afterwards.
TEST_F(ConfigurationEpochTest, EveryChangeOfTheConfigurationMovesTheEpochOn) {
    // Each case pairs a label, which is printed on failure, with a lambda that makes exactly one
    // kind of change.
    struct Case {
        const char* change;
        std::function<void()> make;
    };
    auto bundle = Bundle::resourceBundle("EpochTestBundle");
    const Case cases[] = {
        {"a setting", [] { platform::foundation::Settings::shared().set("net.ca_file", "/elsewhere.pem"); }},
        {"the settings file", [this] {
             // The file goes into the environment's data directory and must load; an ASSERT inside
             // the lambda returns only from the lambda, so the epoch check still runs afterwards.
             const std::string file = env.dataDirectory() + "/epoch-config.json";
             std::ofstream(file) << R"({"device": {"system_version": "16.0"}})";
             ASSERT_TRUE(platform::foundation::Settings::shared().loadFile(file));
         }},
        {"a bundle's information", [&] { bundle->setInfoValue("CFBundleShortVersionString", "2.0"); }},
        {"a bundle's texts", [&] { bundle->setStrings("vi", {{"K", "V"}}); }},
        {"the system version", [] { platform::device::DeviceProfile::current().setSystemVersion("17.1"); }},
        {"the screen", [] { platform::device::DeviceProfile::current().setScreen(390, 844, 2, 2); }},
        {"the machine", [] { platform::device::DeviceProfile::current().setMachine("iPhone13,2"); }},
        {"the device profile reset", [] { platform::testing::StandIns::restartDeviceProfile(); }},
        {"the preferred languages", [] { Locale::setPreferredLanguages({"vi", "en"}); }},
        {"the time zone", [] { Locale::setTimeZone("Asia/Ho_Chi_Minh"); }},
        {"the settings read again", [] { platform::foundation::Settings::reload(); }},
    };
    // Each change is compared against the epoch read just before it, so every change must advance
    // the epoch by itself and not merely in total.
    for (const auto& c : cases) {
        const auto before = ConfigurationEpoch::current();
        c.make();
        EXPECT_GT(ConfigurationEpoch::current(), before) << c.change;
    }
}

TEST_F(ConfigurationEpochTest, AKeptValueIsDerivedAgainOnlyAfterAChange) {
    // The kept value starts empty, so the first get always runs the derivation.
    EpochCached<std::string> kept;
    int derived = 0;
    // Counts the derivations, which tells a fresh derivation apart from a cached value.
    auto language = [&] {
        ++derived;
        return Locale::preferredLanguages().front();
    };
    // The first call derives "en" from the fresh test's default languages, and the second call
    // reuses it, so derived stays at 1.
    EXPECT_EQ(kept.get(language), "en");
    EXPECT_EQ(kept.get(language), "en");
    EXPECT_EQ(derived, 1);
    Locale::setPreferredLanguages({"vi"});
    EXPECT_EQ(kept.get(language), "vi");
    EXPECT_EQ(derived, 2);
    // A change made while the value is derived leaves it to be derived again.
    Locale::setPreferredLanguages({"de"});
    // The derivation reads "de", then changes the languages to "fr" before it returns. "de" is
    // still returned, but the epoch moved during the derivation, so the next get derives again and
    // gives "fr". That makes four derivations in all: en, vi, de and fr.
    EXPECT_EQ(kept.get([&] {
        const std::string seen = language();
        Locale::setPreferredLanguages({"fr"});
        return seen;
    }), "de");
    EXPECT_EQ(kept.get(language), "fr");
    EXPECT_EQ(derived, 4);
}

}  // namespace
