#pragma once

namespace orvella {

// A screen that keeps references outside its own view-controller tree that point back into it
// (Home's SDK facade keeps Home's navigation controller and Home itself). When the container
// that shows it goes, it is told to let go, so that the whole tree is released.
class DetachableScreen {
public:
    virtual ~DetachableScreen() = default;
    virtual void detachFromOutside() = 0;
};

}  // namespace orvella
