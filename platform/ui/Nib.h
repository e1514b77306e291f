#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::ui {

class Bundle;

// A nib of a bundle, by name (nibs are C++ factories registered with Bundle::registerNib).
class Nib : public foundation::Object {
public:
    // nullptr when the bundle (the main bundle when nullptr) has no nib of that name.
    static std::shared_ptr<Nib> nibWithName(const std::string& name, std::shared_ptr<Bundle> bundle = nullptr);
    Nib(std::string name, std::shared_ptr<Bundle> bundle) : name_(std::move(name)), bundle_(std::move(bundle)) {}
    std::string className() const override { return "Nib"; }

    const std::string& name() const { return name_; }
    std::shared_ptr<Bundle> bundle() const { return bundle_; }
    // Builds the nib's objects with the owner (outlets connected on it).
    std::vector<foundation::ObjectRef> instantiateWithOwner(const foundation::ObjectRef& owner) const;

private:
    std::string name_;
    std::shared_ptr<Bundle> bundle_;
};

}  // namespace platform::ui
