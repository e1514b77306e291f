#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/localauth/Authenticator.h"

namespace platform::display {

// The local-authentication prompt on the page. ask() is what the Authenticator calls when the
// program asks the person (for a key use or a policy evaluation): it shows the reason on the
// page and blocks the asking thread — the main thread included — until the person answers
// there. Several asks wait in order; the page shows the oldest. Thread-safe.
class AuthenticationPrompt {
public:
    // What the person can do: authenticate, cancel, or fail an attempt (a finger or face that
    // is not enrolled), which ends the ask as a failed authentication.
    enum class Reply { Allow, Cancel, WrongAttempt };

    // `publish` receives the prompt to show (a JSON text, "null" when none) and its id (0 when
    // none) after every change.
    explicit AuthenticationPrompt(std::function<void(std::string, std::uint64_t)> publish);

    localauth::Authenticator::Answer ask(const std::string& reason);
    // Answers the prompt with the id; false when no such prompt waits (already answered).
    bool answer(std::uint64_t id, Reply reply);
    // Whether a prompt with the id was asked. Ids count up from 1, and prompts are shown oldest
    // first and leave only once answered (or cancelled): one asked before the one shown now, or
    // asked while none shows, has been answered.
    bool asked(std::uint64_t id) const;
    // {"id": n, "reason": "...", "waiting": k} for the oldest waiting ask, or "null".
    std::string current() const;
    // Cancels every waiting ask; later asks are cancelled at once (the display stops).
    void close();

    // Reads the page's answer: {"id": n, "answer": "allow" | "cancel" | "wrong"}, with the state
    // the page had drawn when the person answered and its start when the page says
    // ({"seen": 41, "start": "9f0c..."}, as inputs name them). Absent, with the reason, when the
    // body is not such an object.
    struct PageAnswer {
        std::uint64_t id = 0;
        Reply reply = Reply::Cancel;
        std::optional<std::uint64_t> seen;
        std::optional<std::string> start;
    };
    static std::optional<PageAnswer> parseAnswer(std::string_view body, std::string* error);

private:
    struct Pending {
        std::uint64_t id;
        std::string reason;
        std::optional<Reply> reply;
    };
    std::string jsonLocked() const;
    std::uint64_t shownIdLocked() const { return waiting_.empty() ? 0 : waiting_.front()->id; }

    std::function<void(std::string, std::uint64_t)> publish_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::deque<Pending*> waiting_;
    std::uint64_t nextId_ = 1;
    bool closed_ = false;
};

}  // namespace platform::display
