#pragma once

#include <cstddef>
#include <cstdint>

namespace services::common {

// What a server has seen since it started (its accepted connections) and holds now.
struct ConnectionStats {
    std::uint64_t accepted = 0;  // TCP connections accepted; a kept-alive connection counts once
    std::size_t open = 0;        // connections being served or waiting for a worker now
    std::size_t workers = 0;     // the pool's threads now: serving, holding a connection, parked or idle
};

}  // namespace services::common
