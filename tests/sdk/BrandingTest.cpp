/*
 * Checks the thirteen branding colour levels that ZephalManager keeps. Each level starts at its
 * default constant, takes a hex text that is set, and goes back to the default when given an empty
 * text or nullopt. Replies applied through setBrandingColor are expected to set every level, using
 * the default for any level whose "colors" entry is not a non-empty text. The file also checks how
 * isWholeResponseEqualToNullOfBranding trims a reply down to branding keys, and how
 * ZPBrandingModel reads colours, logo and favicon values. The SdkTest cases share that fixture's
 * session; the record test runs without it.
 */
#include <gtest/gtest.h>

#include "platform/foundation/JSONSerialization.h"
#include "SdkTestSupport.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZPBrandingModel.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"

namespace zephal::testing {
namespace {

using platform::foundation::Value;
using platform::ui::Color;

// Takes the parse result by dereference, so only well-formed JSON texts are passed to it.
Value brandingJson(const char* text) { return *platform::foundation::JSONSerialization::JSONObjectWithData(text, true); }
// Expected colours go through the same hex parser the SDK uses, so each comparison checks which
// text was chosen rather than the parser itself.
Color hex(const std::string& text) { return ZephalSDKSingleton::colorFromHexString(text); }

// Default hex texts for levels one to thirteen, indexed by level minus one. The first test checks
// them against the DEFAULT_BRANDING_COLOR_LEVEL_* constants, so the later tests can rely on this
// table.
const char* const kDefaults[13] = {"#232323", "#55cf31", "#e03500", "#2bbc00", "#ffffff", "#797979", "#ffb600",
                                   "#f9da00", "#b3b3b3", "#2f2f2f", "#007aff", "#ccf1c1", "#eda240"};

class Branding : public SdkTest {};

TEST_F(Branding, LevelsStartFromTheirDefaultsAndEmptyTextSelectsTheDefault) {
    const char* const constants[13] = {
        DEFAULT_BRANDING_COLOR_LEVEL_ONE,   DEFAULT_BRANDING_COLOR_LEVEL_TWO,    DEFAULT_BRANDING_COLOR_LEVEL_THREE,
        DEFAULT_BRANDING_COLOR_LEVEL_FOUR,  DEFAULT_BRANDING_COLOR_LEVEL_FIVE,   DEFAULT_BRANDING_COLOR_LEVEL_SIX,
        DEFAULT_BRANDING_COLOR_LEVEL_SEVEN, DEFAULT_BRANDING_COLOR_LEVEL_EIGHT,  DEFAULT_BRANDING_COLOR_LEVEL_NINE,
        DEFAULT_BRANDING_COLOR_LEVEL_TEN,   DEFAULT_BRANDING_COLOR_LEVEL_ELEVEN, DEFAULT_BRANDING_COLOR_LEVEL_TWELVE,
        DEFAULT_BRANDING_COLOR_LEVEL_THIRTEEN};
    // For each level the steps are the default, then a set value, then an empty text and then
    // nullopt. The last two must each restore the default rather than keep #000001.
    for (int level = 1; level <= 13; ++level) {
        EXPECT_STREQ(constants[level - 1], kDefaults[level - 1]);
        EXPECT_EQ(ZephalManager::getLevelColor(level), hex(kDefaults[level - 1])) << level;
        ZephalManager::setLevelColor(level, std::string("#000001"));
        EXPECT_EQ(ZephalManager::getLevelColor(level), hex("#000001")) << level;
        ZephalManager::setLevelColor(level, std::string(""));
        EXPECT_EQ(ZephalManager::getLevelColor(level), hex(kDefaults[level - 1])) << level;
        ZephalManager::setLevelColor(level, std::nullopt);
        EXPECT_EQ(ZephalManager::getLevelColor(level), hex(kDefaults[level - 1])) << level;
    }
    // The named per-level accessors use the same storage as setLevelColor. #000000 must come back
    // as black, and #DA303B as the bytes 0xDA, 0x30, 0x3B.
    ZephalManager::setLevelFourColor(std::string("#000000"));
    EXPECT_EQ(ZephalManager::getLevelFourColor(), Color::black());
    ZephalManager::setLevelTwelveColor(std::string("#DA303B"));
    EXPECT_EQ(ZephalManager::getLevelTwelveColor(), Color::rgb255(0xDA, 0x30, 0x3B));
}

TEST_F(Branding, DescriptionsSetEveryLevelWithDefaultsForAbsentNullAndEmptyColours) {
    struct Case { const char* name; Value description; std::map<int, std::string> colours; };
    // Each case lists only the levels it expects to be set. Every other level expects its default,
    // which covers null, empty and numeric entries as well as descriptions that are not objects.
    const Case cases[] = {
        {"level 2 set, level 5 null", brandingJson(R"({"colors": {"level_2": "#DA303B", "level_5": null}})"), {{2, "#DA303B"}}},
        {"level 1 empty", brandingJson(R"({"colors": {"level_1": ""}})"), {}},
        {"all thirteen", brandingJson(R"({"colors": {"level_1": "#010101", "level_7": "#070707", "level_12": "#121212", "level_13": "#131313"}})"),
         {{1, "#010101"}, {7, "#070707"}, {12, "#121212"}, {13, "#131313"}}},
        {"no colors", brandingJson(R"({"logo": "x"})"), {}},
        {"colors null", brandingJson(R"({"colors": null})"), {}},
        {"a colour that is a number", brandingJson(R"({"colors": {"level_3": 123456}})"), {}},
        {"a list", brandingJson(R"([1, 2])"), {}},
        {"a text", Value("#DA303B"), {}},
        {"absent", Value(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeds every level with #ABCDEF so that a level setBrandingColor leaves untouched shows
        // up as a mismatch instead of passing by chance.
        for (int level = 1; level <= 13; ++level) ZephalManager::setLevelColor(level, std::string("#ABCDEF"));
        session()->setBrandingColor(c.description);
        for (int level = 1; level <= 13; ++level) {
            auto found = c.colours.find(level);
            // For example, in the first case level 2 expects #DA303B, while level 5, which is null
            // in the reply, expects its default #797979 from kDefaults[4].
            std::string expected = found != c.colours.end() ? found->second : kDefaults[level - 1];
            EXPECT_EQ(ZephalManager::getLevelColor(level), hex(expected)) << "level " << level;
        }
    }
}

TEST_F(Branding, NormalisationKeepsOnlyBrandingKeysWithNullsAsEmptyTexts) {
    auto s = session();
    // A list or a text gives nullopt. An empty object still gains an empty "colors" object.
    EXPECT_EQ(s->isWholeResponseEqualToNullOfBranding(brandingJson("[1]")), std::nullopt);
    EXPECT_EQ(s->isWholeResponseEqualToNullOfBranding(Value("text")), std::nullopt);
    EXPECT_EQ(s->isWholeResponseEqualToNullOfBranding(brandingJson("{}")), brandingJson(R"({"colors": {}})"));
    // In this input the null logo and level_4 become empty texts. The unknown colour key "other"
    // and the top-level "extra" are dropped, and favicon_url is kept as given.
    auto input = brandingJson(R"({"logo": null, "colors": {"level_3": "#000000", "level_4": null, "other": "x"}, "extra": 1,
                         "favicon_url": "https://x.test/f.ico"})");
    EXPECT_EQ(s->isWholeResponseEqualToNullOfBranding(input),
              brandingJson(R"({"logo": "", "colors": {"level_3": "#000000", "level_4": ""}, "favicon_url": "https://x.test/f.ico"})"));
}

// A dictionary that is not an object leaves every colour and the logo absent. Keys that are
// present come back as their raw values and absent ones report isAbsent. The admin flag is
// expected false even when the dictionary carries isAdmin true.
TEST(BrandingRecord, ReadsColoursLogoAndFaviconAsFound) {
    auto none = ZPBrandingModel::initWithDictionary(brandingJson("[]"));
    for (int level = 1; level <= 13; ++level) EXPECT_TRUE(none->colorLevel(level).isAbsent());
    EXPECT_TRUE(none->logoImage().isAbsent());
    EXPECT_FALSE(none->isAdmin());

    auto some = ZPBrandingModel::initWithDictionary(
        brandingJson(R"({"colors": {"level_3": "#333333", "level_12": "#121212"}, "logo": "L", "logo_url": "U", "favicon_url": "F", "isAdmin": true})"));
    EXPECT_EQ(some->colorLevelThree(), Value("#333333"));
    EXPECT_EQ(some->colorLevelTweleve(), Value("#121212"));
    EXPECT_TRUE(some->colorLevelOne().isAbsent());
    EXPECT_EQ(some->logoImage(), Value("L"));
    EXPECT_EQ(some->logoURL(), Value("U"));
    EXPECT_EQ(some->faviIconURL(), Value("F"));
    EXPECT_FALSE(some->isAdmin());

    auto logoOnly = ZPBrandingModel::initWithDictionary(brandingJson(R"({"logo_url": "U"})"));
    EXPECT_EQ(logoOnly->logoURL(), Value("U"));
    EXPECT_TRUE(logoOnly->colorLevelThirteen().isAbsent());
}

}  // namespace
}  // namespace zephal::testing
