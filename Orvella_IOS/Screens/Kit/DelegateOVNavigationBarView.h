#pragma once

#include <memory>

namespace orvella {

class OVNavigationBarView;

// Told when the bar's left button is tapped.
class DelegateOVNavigationBarView {
public:
    virtual ~DelegateOVNavigationBarView() = default;
    virtual void handleTapLeftButton(const std::shared_ptr<OVNavigationBarView>& bar) = 0;
};

}  // namespace orvella
