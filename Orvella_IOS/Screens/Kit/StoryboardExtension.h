#pragma once

#include <memory>
#include <string>

#include "platform/ui/Storyboard.h"

namespace orvella {

class StoryboardExtension {
public:
    static constexpr const char* kSource = "Orvella_IOS/UIStoryboardExtension";

    // The storyboard's controller whose identifier is the class's unqualified name (T::kClassName).
    // A missing scene or a controller of another class stops the process with
    // "Could not instantiateViewController with identifier: " and the name.
    template <class T>
    static std::shared_ptr<T> instantiate(const platform::ui::Storyboard& storyboard) {
        return storyboard.instantiate<T>(T::kClassName, kSource);
    }
};

}  // namespace orvella
