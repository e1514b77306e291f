/*
 * A value that is not a dictionary fails first; otherwise the key counts whenever its member is
 * not nil.
 */
#include "ZephalMobileSDK/CommonFiles/KeyValuePairExistance.h"

namespace zephal {

bool isKeyValuePairExist(const platform::foundation::Value& dictionary, const std::string& key) {
    if (!dictionary.isDictionary()) return false;
    const auto& member = dictionary.get(key);
    return !member.isNil();
}

}  // namespace zephal
