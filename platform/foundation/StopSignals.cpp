/*
 * Blocks SIGINT and SIGTERM in the constructing thread, then takes one synchronously with sigwait
 * and returns its number.
 */
#include "platform/foundation/StopSignals.h"

#include <pthread.h>

namespace platform::foundation {

StopSignals::StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

int StopSignals::wait() const {
    int received = 0;
    sigwait(&set_, &received);
    return received;
}

}  // namespace platform::foundation
