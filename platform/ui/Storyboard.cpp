/*
 * Resolves storyboards by name in a bundle, using the main bundle when none is given. Controllers
 * are built from the scene factories that the bundle returns for an identifier, and each one gets
 * awakeFromNib before it is handed out. The initial scene is found through the bundle's initial
 * identifier.
 */
#include "platform/ui/Storyboard.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ui/Bundle.h"

namespace platform::ui {

std::shared_ptr<Storyboard> Storyboard::storyboardWithName(const std::string& name, std::shared_ptr<Bundle> bundle) {
    if (!bundle) bundle = Bundle::main();
    if (!bundle->hasStoryboard(name)) return nullptr;
    return std::make_shared<Storyboard>(name, std::move(bundle));
}

std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(const std::string& identifier) const {
    auto scenes = bundle_->storyboardScenes(name_);
    if (!scenes) return nullptr;
    auto it = scenes->find(identifier);
    // A missing scene and a scene whose factory is empty both yield nullptr.
    if (it == scenes->end() || !it->second) return nullptr;
    auto vc = it->second();
    // awakeFromNib runs only when the factory returned a controller.
    if (vc) vc->awakeFromNib();
    return vc;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() const {
    auto id = bundle_->storyboardInitialIdentifier(name_);
    // An empty initial identifier means the storyboard has no initial scene.
    if (id.empty()) return nullptr;
    return instantiateViewControllerWithIdentifier(id);
}

void Storyboard::fatalError(const std::string& message, const std::string& source) {
    if (source.empty()) std::fprintf(stderr, "Fatal error: %s\n", message.c_str());
    else std::fprintf(stderr, "%s: Fatal error: %s\n", source.c_str(), message.c_str());
    // stderr is flushed before abort, which does not flush streams, so the message is written out
    // first.
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform::ui
