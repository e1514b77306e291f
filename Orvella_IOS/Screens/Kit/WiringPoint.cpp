#include "Orvella_IOS/Screens/Kit/WiringPoint.h"

namespace orvella {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<const WiringPoints::Point*> points;
};

// Made on first use (the first point made as the library loads), never destroyed.
Registry& registry() {
    static auto* made = new Registry;
    return *made;
}

}  // namespace

std::vector<const WiringPoints::Point*> WiringPoints::all() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.points;
}

void WiringPoints::add(const Point* point) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.points.push_back(point);
}

}  // namespace orvella
