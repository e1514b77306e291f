#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/Value.h"

namespace zephal {

// This device's steps at the service whose answers decide what a new opening of the SDK would
// find there, for the facade, which holds a new opening (a push) until none is under way:
//
//   - a registration, from the device-key settings it asks for to the service's reply (and, when
//     it failed, until the person has read why). From its key pair on the service may register
//     the device at any moment, and the device's id is kept on the phone only once the reply
//     comes; its calls carry the session of the opening that started it. An opening made
//     meanwhile would load a new entry screen, which clears that session, reads the service's
//     devices before the device is known there and blanks its record, and has the person
//     register once more with a new code (one of the few a user may get), while the registration
//     it overtook registers the device after all. Made when the registration has ended, it finds
//     the device registered (or not, and asks for the registration as usual).
//   - a signed result or a decline, from the key prompt's answer (or the confirmation's YES) to
//     the service's reply. The service hands out the oldest request still pending: an opening
//     that fetched before the answer came would be handed the very request the person has just
//     answered, show it again with AUTHORISE, and keep the pushed one out of sight; a second
//     AUTHORISE would sign it twice. Made after the answer, it fetches the pushed request.
//
// A step is under way for as long as its mark lives. The mark travels with the step: a screen
// keeps it between calls, and a call at the service keeps it as its caller object does, so that
// however the step ends — its reply, a 401 that drops the session and answers nobody, a session
// dropped under it, its screen gone — the mark goes with it.
//
// An opening is never held much longer than kLongestHold (ZephalManager): a step whose end never
// comes back must not leave a person under the overlay until the app is killed. The time the
// person spends answering a step's key prompt (the registration's, which waits off the main
// thread) does not count: the bound is looked at again a bound later.
//
// Main thread, but for the marks, which may be let go on any thread.
class ZephalStepsUnderWay {
public:
    // A step under way for as long as the returned value (or a copy of it) lives.
    using UnderWay = std::shared_ptr<void>;
    static UnderWay begin();

    static bool isUnderWay();

    // The person is answering a key prompt of a step under way for as long as the returned value
    // (or a copy of it) lives.
    static UnderWay personAnswering();

    // Runs `then` once, on a later turn of the main queue: as soon as no step is under way, with
    // false, or once `bound` seconds of the injectable clock have passed first (and no key prompt
    // of a step is up then; else a bound later, and so on), with true.
    static void whenNoneUnderWay(std::function<void(bool boundPassed)> then, platform::foundation::TimeInterval bound);

    // Seconds a new opening waits at most for the steps under way, the person's time at a key
    // prompt aside. A working service answers a step's call in a second or two; a step still under
    // way after half a minute is stuck (its calls' own time-outs are minutes), and a person who
    // tapped a pushed request should not wait on a blank overlay for it: the opening is made, and
    // its screens meet the service as it is then.
    static constexpr platform::foundation::TimeInterval kLongestHold = 30;
};

}  // namespace zephal
