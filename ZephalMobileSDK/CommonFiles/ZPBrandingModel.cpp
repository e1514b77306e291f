/*
 * Fills the branding record from a decoded dictionary and gives access by number to its thirteen
 * colour levels, which sit in one array indexed from zero.
 */
#include "ZephalMobileSDK/CommonFiles/ZPBrandingModel.h"

#include <string>

namespace zephal {

const ZPBrandingModel::Value& ZPBrandingModel::colorLevel(int level) const {
    static const Value none;
    // Levels count from 1, so level 1 is levels_[0]. A level of 0, 14 or below 1 returns the
    // static absent value and never indexes outside the array.
    if (level < 1 || level > 13) return none;
    return levels_[level - 1];
}

std::shared_ptr<ZPBrandingModel> ZPBrandingModel::initWithDictionary(const Value& dictionary) {
    auto model = std::make_shared<ZPBrandingModel>();
    if (!dictionary.isDictionary()) return model;
    const auto& colors = dictionary.get("colors");
    // Slot i is read from key "level_<i+1>"; for example, i = 0 reads "level_1" into levels_[0].
    for (int i = 0; i < 13; ++i) model->levels_[i] = colors.get("level_" + std::to_string(i + 1));
    model->logoURL_ = dictionary.get("logo_url");
    model->faviIconURL_ = dictionary.get("favicon_url");
    model->logoImage_ = dictionary.get("logo");
    return model;
}

}  // namespace zephal
