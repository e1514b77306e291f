#pragma once

#include <memory>

namespace platform::ui {

class ScrollView;
class View;

// The delegate of a scroll view; every method has a default.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(const std::shared_ptr<ScrollView>& scrollView) {}
    virtual void scrollViewDidZoom(const std::shared_ptr<ScrollView>& scrollView) {}
    virtual std::shared_ptr<View> viewForZoomingInScrollView(const std::shared_ptr<ScrollView>& scrollView) { return nullptr; }
};

}  // namespace platform::ui
