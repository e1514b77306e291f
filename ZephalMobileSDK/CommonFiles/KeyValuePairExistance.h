#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace zephal {

// The dictionary test of the response models: true when the dictionary holds a value for the
// key and that value is not the JSON null. A value that is not a dictionary holds no key.
bool isKeyValuePairExist(const platform::foundation::Value& dictionary, const std::string& key);

}  // namespace zephal
