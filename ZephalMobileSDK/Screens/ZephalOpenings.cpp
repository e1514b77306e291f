#include "ZephalMobileSDK/Screens/ZephalOpenings.h"

#include <atomic>

namespace zephal {

namespace {
// Only ever moves forward, so nothing needs resetting between uses of a process: a noted count
// is compared for equality alone.
std::atomic<ZephalOpenings::Count> openings{0};
}  // namespace

ZephalOpenings::Count ZephalOpenings::current() { return openings.load(std::memory_order_relaxed); }

ZephalOpenings::Count ZephalOpenings::begin() { return openings.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace zephal
