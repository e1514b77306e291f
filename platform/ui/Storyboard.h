#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class Bundle;

// A storyboard of a bundle: scenes by identifier, each a C++ factory of a controller
// (registered with Bundle::registerStoryboard).
class Storyboard : public foundation::Object {
public:
    // nullptr when the bundle (the main bundle when nullptr) has no storyboard of that name.
    static std::shared_ptr<Storyboard> storyboardWithName(const std::string& name, std::shared_ptr<Bundle> bundle = nullptr);
    Storyboard(std::string name, std::shared_ptr<Bundle> bundle) : name_(std::move(name)), bundle_(std::move(bundle)) {}
    std::string className() const override { return "Storyboard"; }

    const std::string& name() const { return name_; }
    // A new controller of the scene (awakeFromNib called); nullptr when no scene has the
    // identifier.
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(const std::string& identifier) const;
    std::shared_ptr<ViewController> instantiateInitialViewController() const;

    // The controller of the scene whose identifier is the given name, as T. A missing scene
    // or a controller of another class is a programming error: the process ends with
    // "Could not instantiateViewController with identifier: " followed by the identifier
    // (reported against the source when one is given).
    template <class T>
    std::shared_ptr<T> instantiate(const std::string& identifier, const std::string& source = {}) const {
        auto vc = std::dynamic_pointer_cast<T>(instantiateViewControllerWithIdentifier(identifier));
        if (!vc) fatalError("Could not instantiateViewController with identifier: " + identifier, source);
        return vc;
    }

    // Writes "Fatal error: <message>" (and the source when given) to the standard error and
    // ends the process.
    [[noreturn]] static void fatalError(const std::string& message, const std::string& source = {});

private:
    std::string name_;
    std::shared_ptr<Bundle> bundle_;
};

}  // namespace platform::ui
