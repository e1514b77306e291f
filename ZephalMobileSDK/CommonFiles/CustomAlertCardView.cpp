/*
 * Keeps a process-wide registry from class name to maker, guarded by one mutex, and holds the card
 * setup that the alert views share.
 */
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"

#include <map>
#include <mutex>

#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"

namespace zephal {

using namespace platform::ui;

namespace {

struct Makers {
    std::mutex mutex;
    std::map<std::string, CustomAlertCardView::Maker> byClass;
};

// A function-local static, built on first use, so registrations made during static initialisation
// find it ready.
Makers& makers() {
    static Makers m;
    return m;
}

}  // namespace

void CustomAlertCardView::registerCard(const std::string& className, Maker maker) {
    std::lock_guard lock(makers().mutex);
    // Registering again under the same name replaces the earlier maker.
    makers().byClass[className] = std::move(maker);
}

std::shared_ptr<CustomAlertCardView> CustomAlertCardView::makeCard(const std::string& className) {
    Maker maker;
    {
        std::lock_guard lock(makers().mutex);
        auto it = makers().byClass.find(className);
        if (it == makers().byClass.end()) return nullptr;
        // The maker is copied and then called after the lock is released, so a maker may itself
        // register or make cards without deadlocking on the mutex.
        maker = it->second;
    }
    // An empty maker stored under the name gives null, the same as a missing name.
    return maker ? maker() : nullptr;
}

void CustomAlertCardView::setUpCard() {
    // The card asks the person for OK: a modal view.
    setAccessibilityViewIsModal(true);
    layer().cornerRadius = 5.0;
    setClipsToBounds(true);
    if (auto ok = buttonOkAlert()) {
        auto title = ok->titleLabel();
        title->setNumberOfLines(1);
        title->setAdjustsFontSizeToFitWidth(true);
        // Together with shrinking to fit, this keeps a long localised title on one line.
        title->setLineBreakMode(LineBreakMode::Clipping);
        ok->setTitle(ZephalSDKSingleton::sharedInstance()->getStringValueFromLanguageKey("ZEPHAL_COMMON_OK"),
                     ControlStateNormal);
    }
}

}  // namespace zephal
