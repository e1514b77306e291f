#include "services/remote_auth/Outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include "services/remote_auth/Timestamp.h"

namespace services::remote_auth {

namespace {

// One line per message; line breaks inside a field become spaces.
std::string line(const SentMessage& m) {
    std::string out = Timestamp::iso8601(platform::foundation::Date{m.sentAt}) + " " + m.channel + " to " +
                      (m.recipient.empty() ? "-" : m.recipient) + " (user " + m.userId + "): " + m.text;
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out + "\n";
}

}  // namespace

Outbox::Outbox(std::string logFile, std::size_t keep) : logFile_(std::move(logFile)), keep_(keep) {}

void Outbox::send(const SentMessage& message) {
    std::lock_guard lock(mutex_);
    recent_.push_back(message);
    while (recent_.size() > keep_) recent_.pop_front();
    if (logFile_.empty()) return;
    int fd = ::open(logFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text = line(message);
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::vector<SentMessage> Outbox::messages(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    std::vector<SentMessage> out;
    for (const auto& m : recent_)
        if (userId.empty() || m.userId == userId) out.push_back(m);
    return out;
}

}  // namespace services::remote_auth
