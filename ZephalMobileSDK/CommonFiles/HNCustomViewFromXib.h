#pragma once

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace zephal {

// The base of the SDK's nib-backed views: the nib named after the concrete class is loaded
// from the SDK's resource bundle with the view as owner; its first top-level object becomes
// customView and is added as a subview. Create such views with make<T>(frame): a zero frame
// takes the size of the nib's view.
//
// A view that itself comes out of a nib or storyboard is decoded<T>(frame): its content is
// the nib of the same name in the host application's main bundle, and it keeps the frame it
// was decoded with. Without such a nib it has no content.
class HNCustomViewFromXib : public platform::ui::View {
public:
    explicit HNCustomViewFromXib(platform::ui::Rect frame = {}) : View(frame) {}
    std::string className() const override { return "HNCustomViewFromXib"; }

    template <class T>
    static std::shared_ptr<T> make(platform::ui::Rect frame = {}) {
        auto view = std::make_shared<T>(frame);
        view->initWithFrame(frame);
        return view;
    }

    template <class T>
    static std::shared_ptr<T> decoded(platform::ui::Rect frame) {
        auto view = std::make_shared<T>(frame);
        view->initWithCoder();
        return view;
    }

    std::shared_ptr<platform::ui::View> customView() const { return customView_; }

protected:
    // Loads the nib and then runs setUp() (the concrete view's own preparation).
    void initWithFrame(platform::ui::Rect frame);
    // Loads the nib from the main bundle; the frame stays as it is.
    void initWithCoder();
    virtual void setUp() {}

private:
    std::shared_ptr<platform::ui::View> customView_;
};

}  // namespace zephal
