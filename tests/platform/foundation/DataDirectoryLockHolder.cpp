// A process that takes the lock of the data directory given as its argument, as the app does at
// start. Holding it, it prints "held <pid>" and keeps it until its standard input ends; refused,
// it prints the refusal on standard error and leaves at once with status 3.
#include <cstdio>
#include <string>

#include <unistd.h>

#include "platform/foundation/DataDirectoryLock.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string refusal;
    auto lock = platform::foundation::DataDirectoryLock::acquire(argv[1], &refusal);
    if (!lock) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return 3;
    }
    std::printf("held %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
