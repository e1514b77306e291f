/*
 * Keeps one process-wide title behind a mutex. A non-empty stored title is returned as it is;
 * otherwise the localised default is fetched from the SDK singleton with the lock released, then
 * stored, so later reads skip the lookup.
 */
#include "ZephalMobileSDK/CommonFiles/ZephalRequestTitle.h"

#include <mutex>

#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

namespace {

struct Title {
    std::mutex mutex;
    std::optional<std::string> text;
};

Title& title() {
    static Title t;
    return t;
}

}  // namespace

void ZephalRequestTitle::set(const std::optional<std::string>& text) {
    std::lock_guard lock(title().mutex);
    title().text = text;
}

std::string ZephalRequestTitle::get() {
    {
        std::lock_guard lock(title().mutex);
        if (title().text && !title().text->empty()) return *title().text;
    }
    std::string localised = ZephalSDKSingleton::sharedInstance()->getStringValueFromLanguageKey("ZEPHAL_REMOTE_SIGNING_DIALOG_MSG");
    std::lock_guard lock(title().mutex);
    title().text = localised;
    return localised;
}

}  // namespace zephal
