/*
 * Declares a plain record of branding values. The thirteen colour levels sit in one array, and
 * each named getter and setter pair maps to a fixed slot in it. Next to them are the logo, favicon
 * and an admin flag that initWithDictionary never sets. Decoded values are stored unchanged, so a
 * reader sees an absent Value wherever the description lacked the key.
 */
#pragma once

#include <memory>

#include "platform/foundation/Value.h"

namespace zephal {

// Branding values read from a branding description: thirteen colour texts from "colors", the
// logo and favicon. Values are kept as found (absent when the key is missing).
class ZPBrandingModel {
public:
    using Value = platform::foundation::Value;

    // Always returns a record; for anything but a dictionary every field stays absent.
    static std::shared_ptr<ZPBrandingModel> initWithDictionary(const Value& dictionary);

    // Only setIsAdmin changes this flag; a freshly read record reports false.
    bool isAdmin() const { return isAdmin_; }
    void setIsAdmin(bool v) { isAdmin_ = v; }
    // Each named accessor is a fixed index: level N is levels_[N-1], so colorLevelOne is index 0
    // and colorLevelThirteen is index 12.
    const Value& colorLevelOne() const { return levels_[0]; }
    const Value& colorLevelTwo() const { return levels_[1]; }
    const Value& colorLevelThree() const { return levels_[2]; }
    const Value& colorLevelFour() const { return levels_[3]; }
    const Value& colorLevelFive() const { return levels_[4]; }
    const Value& colorLevelSix() const { return levels_[5]; }
    const Value& colorLevelSeven() const { return levels_[6]; }
    const Value& colorLevelEight() const { return levels_[7]; }
    const Value& colorLevelNine() const { return levels_[8]; }
    const Value& colorLevelTen() const { return levels_[9]; }
    const Value& colorLevelEleven() const { return levels_[10]; }
    const Value& colorLevelTweleve() const { return levels_[11]; }
    const Value& colorLevelThirteen() const { return levels_[12]; }
    // Setters write the same slots the getters read, so setColorLevelFive(v) makes both
    // colorLevelFive() and colorLevel(5) return v.
    void setColorLevelOne(Value v) { levels_[0] = std::move(v); }
    void setColorLevelTwo(Value v) { levels_[1] = std::move(v); }
    void setColorLevelThree(Value v) { levels_[2] = std::move(v); }
    void setColorLevelFour(Value v) { levels_[3] = std::move(v); }
    void setColorLevelFive(Value v) { levels_[4] = std::move(v); }
    void setColorLevelSix(Value v) { levels_[5] = std::move(v); }
    void setColorLevelSeven(Value v) { levels_[6] = std::move(v); }
    void setColorLevelEight(Value v) { levels_[7] = std::move(v); }
    void setColorLevelNine(Value v) { levels_[8] = std::move(v); }
    void setColorLevelTen(Value v) { levels_[9] = std::move(v); }
    void setColorLevelEleven(Value v) { levels_[10] = std::move(v); }
    void setColorLevelTweleve(Value v) { levels_[11] = std::move(v); }
    void setColorLevelThirteen(Value v) { levels_[12] = std::move(v); }
    // Level 1 to 13 by number (absent outside that range).
    const Value& colorLevel(int level) const;

    // Holds whatever the "logo" member decoded to; nothing in this record turns it into an image.
    const Value& logoImage() const { return logoImage_; }
    void setLogoImage(Value v) { logoImage_ = std::move(v); }
    const Value& logoURL() const { return logoURL_; }
    void setLogoURL(Value v) { logoURL_ = std::move(v); }
    // Read from the "favicon_url" member.
    const Value& faviIconURL() const { return faviIconURL_; }
    void setFaviIconURL(Value v) { faviIconURL_ = std::move(v); }

private:
    bool isAdmin_ = false;
    // The thirteen slots match the 1-to-13 range that colorLevel checks. Changing the count means
    // changing that check, the loop in initWithDictionary and the named accessors together.
    Value levels_[13];
    Value logoImage_;
    Value logoURL_;
    Value faviIconURL_;
};

}  // namespace zephal
