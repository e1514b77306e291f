/*
 * Finds a nib by name in a bundle, using the main bundle when none is given, and leaves the
 * building of its objects to that bundle.
 */
#include "platform/ui/Nib.h"

#include "platform/ui/Bundle.h"

namespace platform::ui {

std::shared_ptr<Nib> Nib::nibWithName(const std::string& name, std::shared_ptr<Bundle> bundle) {
    if (!bundle) bundle = Bundle::main();
    // An unknown name yields nullptr without creating a Nib, so every Nib this returns names a nib
    // its bundle has.
    if (!bundle->hasNib(name)) return nullptr;
    return std::make_shared<Nib>(name, std::move(bundle));
}

std::vector<foundation::ObjectRef> Nib::instantiateWithOwner(const foundation::ObjectRef& owner) const {
    return bundle_->loadNibNamed(name_, owner);
}

}  // namespace platform::ui
