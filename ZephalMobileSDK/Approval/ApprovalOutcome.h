#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

namespace zephal {

// What one approval of a pending request came to, whichever step it ended at: one value that
// the screen turns into what the person sees and the host hears.
struct ApprovalOutcome {
    using Value = platform::foundation::Value;

    enum class Kind {
        // Signed and sent; the service answered 200 or 201 (`reply`, `status`).
        Accepted,
        // Signed and sent; the service answered anything else: 408 (the request is gone),
        // 0 (no reply), a refusal (`reply` is its text, `status` its code).
        Refused,
        // Signed, but there was no network connection: nothing went out.
        NotSent,
        // Nothing the device could put its name to: the record holds no request XML with a
        // display text, or names a digest other than SHA1, SHA256, SHA384 and SHA512. No key was
        // asked for.
        NotSignable,
        // The device has no key attributes to look its key up by: nothing was asked.
        NoKeyAttributes,
        // The key library's statuses (`keyStatus`, at the step `step`):
        SecurityChanged,  // -25300 item not found, -26275 decode error, -50 bad parameter
        Cancelled,        // -128: the person cancelled the prompt
        WrongAttempt,     // -25293: authentication failed
        NoKeychain,       // -25291: keychain not available
        KeyFailed,        // any other status
    };
    // Where the approval ended.
    enum class Step { Reading, KeyLookup, Signature, Sending };

    Kind kind = Kind::NotSignable;
    Step step = Step::Reading;
    std::int32_t keyStatus = 0;
    // The service's reply (the decoded reply, or the failure text) and its status code, for
    // Accepted and Refused.
    Value reply;
    Value status;

    bool operator==(const ApprovalOutcome&) const = default;
};

}  // namespace zephal
