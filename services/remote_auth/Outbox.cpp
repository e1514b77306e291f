/*
 * Records each sent message twice, in a bounded in-memory list and as one line in the message log,
 * both under one lock so the list and the file keep the same order.
 */
#include "services/remote_auth/Outbox.h"

#include "services/remote_auth/Timestamp.h"

namespace services::remote_auth {

namespace {

// One log line, as "<ISO time> <channel> to - (user <id>): <text>" when the recipient is empty.
std::string line(const SentMessage& m) {
    return Timestamp::iso8601(platform::foundation::Date{m.sentAt}) + " " + m.channel + " to " +
           (m.recipient.empty() ? "-" : m.recipient) + " (user " + m.userId + "): " + m.text;
}

}  // namespace

Outbox::Outbox(std::string logFile, std::size_t keep) : file_(std::move(logFile)), keep_(keep) {}

void Outbox::send(const SentMessage& message) {
    std::lock_guard lock(mutex_);
    recent_.push_back(message);
    while (recent_.size() > keep_) recent_.pop_front();
    file_.append(line(message));
}

std::vector<SentMessage> Outbox::messages(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    std::vector<SentMessage> out;
    for (const auto& m : recent_)
        if (userId.empty() || m.userId == userId) out.push_back(m);
    return out;
}

}  // namespace services::remote_auth
