// The session object's branding from a branding description.
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/CommonFiles/ZPBrandingModel.h"
#include "ZephalMobileSDK/CommonFiles/ZephalBrandingLevels.h"

namespace zephal {

using platform::foundation::Value;

namespace {

// A null member becomes "", any other member is carried over; a missing one stays missing.
void carry(const Value& from, Value& to, const std::string& key) {
    const Value& v = from.get(key);
    if (v.isAbsent()) return;
    to.set(key, v.isNull() ? Value("") : v);
}

}  // namespace

std::optional<Value> ZephalSDKSingleton::isWholeResponseEqualToNullOfBranding(const Value& description) const {
    if (!description.isDictionary()) return std::nullopt;
    Value result(platform::foundation::Dictionary{});
    Value colors(platform::foundation::Dictionary{});
    const Value& given = description.get("colors");
    for (int level = 1; level <= 13; ++level) carry(given, colors, "level_" + std::to_string(level));
    for (const char* key : {"logo", "logo_url", "favicon", "favicon_url"}) carry(description, result, key);
    result.set("colors", colors);
    return result;
}

void ZephalSDKSingleton::setBrandingColor(const Value& description) {
    auto normalised = isWholeResponseEqualToNullOfBranding(description);
    auto branding = ZPBrandingModel::initWithDictionary(normalised.value_or(Value()));
    for (int level = 1; level <= 13; ++level) {
        const Value& color = branding->colorLevel(level);
        // A colour that is not a text (or is empty) counts as not given.
        if (color.isString() && !color.string().empty()) ZephalBrandingLevels::setLevelColor(level, color.string());
        else ZephalBrandingLevels::setLevelColor(level, ZephalBrandingLevels::defaultLevelColor(level));
    }
}

}  // namespace zephal
