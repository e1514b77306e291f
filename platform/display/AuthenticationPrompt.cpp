/*
 * Keeps a queue of waiting asks and blocks each asker until the page answers it. ask() queues the
 * address of a Pending on its own stack, publishes the oldest prompt, and waits on answered_. It
 * is released when answer() or close() sets that Pending's reply; it then removes itself and
 * publishes again. publish_ is always called with the lock released. parseAnswer is a static check
 * of the page's JSON and touches no state.
 */
#include "platform/display/AuthenticationPrompt.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace platform::display {

using PromptAnswer = localauth::Authenticator::Answer;
using nlohmann::json;

AuthenticationPrompt::AuthenticationPrompt(std::function<void(std::string, std::uint64_t)> publish)
    : publish_(std::move(publish)) {}

std::string AuthenticationPrompt::jsonLocked() const {
    // Returns "null" when no ask waits, which matches shownIdLocked returning 0.
    if (waiting_.empty()) return "null";
    const Pending& p = *waiting_.front();
    return json{{"id", p.id}, {"reason", p.reason}, {"waiting", waiting_.size()}}.dump();
}

std::string AuthenticationPrompt::current() const {
    std::lock_guard lock(mutex_);
    return jsonLocked();
}

PromptAnswer AuthenticationPrompt::ask(const std::string& reason) {
    // waiting_ holds only this object's address. The address stays valid because ask() erases it
    // before returning.
    Pending pending{0, reason, std::nullopt};
    std::unique_lock lock(mutex_);
    // After close(), asks return Cancel at once, without taking an id or publishing.
    if (closed_) return PromptAnswer::Cancel;
    pending.id = nextId_++;
    waiting_.push_back(&pending);
    std::string shown = jsonLocked();
    std::uint64_t shownId = shownIdLocked();
    // The lock is released around publish_, so the callback can call current() or answer() without
    // deadlocking on the non-recursive mutex.
    lock.unlock();
    publish_(shown, shownId);
    lock.lock();
    // The predicate covers spurious wakeups and a reply that was set before the wait began.
    answered_.wait(lock, [&] { return pending.reply.has_value(); });
    // Once this ask is erased, the next oldest becomes the shown prompt for the republish below.
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &pending));
    shown = jsonLocked();
    shownId = shownIdLocked();
    Reply reply = *pending.reply;
    lock.unlock();
    publish_(shown, shownId);
    switch (reply) {
        case Reply::Allow: return PromptAnswer::Succeed;
        case Reply::WrongAttempt: return PromptAnswer::Fail;
        case Reply::Cancel: break;
    }
    return PromptAnswer::Cancel;
}

bool AuthenticationPrompt::answer(std::uint64_t id, Reply reply) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Pending* p) { return p->id == id; });
        // Returns false for an unknown id or one already answered, for example when close() has
        // already cancelled it.
        if (it == waiting_.end() || (*it)->reply) return false;
        (*it)->reply = reply;
    }
    // Uses notify_all because every asker waits on the one condition variable and each checks only
    // its own reply.
    answered_.notify_all();
    return true;
}

bool AuthenticationPrompt::asked(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    // For example, after three asks nextId_ is 4, so ids 1 to 3 count as asked. Id 0 never counts.
    return id != 0 && id < nextId_;
}

void AuthenticationPrompt::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Only unanswered asks get Cancel; an Allow set just before close() still stands.
        for (Pending* p : waiting_)
            if (!p->reply) p->reply = Reply::Cancel;
    }
    answered_.notify_all();
}

std::optional<AuthenticationPrompt::PageAnswer> AuthenticationPrompt::parseAnswer(std::string_view body, std::string* error) {
    auto refuse = [&](const char* why) -> std::optional<PageAnswer> {
        if (error) *error = why;
        return std::nullopt;
    };
    // Parses with exceptions disabled, so malformed text becomes a discarded value instead of
    // throwing.
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return refuse("the body is not a JSON object");
    auto id = j.find("id");
    // Negative and fractional ids fail is_number_unsigned and are refused.
    if (id == j.end() || !id->is_number_unsigned()) return refuse("\"id\" must be the prompt's number");
    auto answer = j.find("answer");
    if (answer == j.end() || !answer->is_string()) return refuse("\"answer\" must be \"allow\", \"cancel\" or \"wrong\"");
    PageAnswer out;
    out.id = id->get<std::uint64_t>();
    const auto& a = answer->get_ref<const std::string&>();
    if (a == "allow") out.reply = Reply::Allow;
    else if (a == "cancel") out.reply = Reply::Cancel;
    else if (a == "wrong") out.reply = Reply::WrongAttempt;
    else return refuse("\"answer\" must be \"allow\", \"cancel\" or \"wrong\"");
    if (auto seen = j.find("seen"); seen != j.end()) {
        // "seen" is optional, but when present it must be an unsigned number.
        if (!seen->is_number_unsigned()) return refuse("\"seen\" must be the number of a state the page drew");
        out.seen = seen->get<std::uint64_t>();
    }
    if (auto start = j.find("start"); start != j.end()) {
        // "start" is optional and is refused if it is not a string or exceeds 64 characters.
        if (!start->is_string() || start->get_ref<const std::string&>().size() > 64)
            return refuse("\"start\" must be the start the page drew");
        out.start = start->get<std::string>();
    }
    return out;
}

}  // namespace platform::display
