#pragma once

#include <functional>
#include <memory>

namespace zephal {

// This device's registrations under way in the process, for the facade, which holds a new
// opening of the SDK until none is under way.
//
// From its key pair on, a registration may register the device at the service at any moment,
// and the device's id is kept on the phone only once the reply comes; its calls carry the user's
// session of the opening that started it. An opening made meanwhile (a push during the
// registration's key prompt) would load a new entry screen, which clears that session, read the
// service's devices before the device is known there and blank its record, and have the person
// register once more with a new code, while the registration it overtook registers the device
// after all. Held until the registration has come to its end, it finds the device registered
// (or not, and asks for the registration as usual).
//
// Main thread only.
class ZephalRegistrations {
public:
    // A registration under way for as long as the returned value lives (keep it, and let it go
    // when the registration has come to its end, whatever the end).
    using UnderWay = std::shared_ptr<void>;
    static UnderWay begin();

    static bool isUnderWay();
    // Runs `then` on a later turn of the main queue once no registration is under way.
    static void whenNoneUnderWay(std::function<void()> then);
};

}  // namespace zephal
