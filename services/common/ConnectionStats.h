#pragma once

#include <cstddef>
#include <cstdint>

namespace services::common {

// What a server's connection pool has seen since the server started.
struct ConnectionStats {
    std::uint64_t accepted = 0;  // TCP connections accepted; a kept-alive connection counts once
    std::size_t open = 0;        // connections being served or waiting for a worker now
};

}  // namespace services::common
