/*
 * One process-wide atomic count starting at 1. Advance releases and current acquires, so a reader
 * of the new count sees the change.
 */
#include "platform/foundation/ConfigurationEpoch.h"

#include <atomic>

namespace platform::foundation {

namespace {
std::atomic<std::uint64_t> epoch{1};
}  // namespace

std::uint64_t ConfigurationEpoch::current() { return epoch.load(std::memory_order_acquire); }

void ConfigurationEpoch::advance() { epoch.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace platform::foundation
