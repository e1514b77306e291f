#pragma once

#include <string>
#include <string_view>

namespace services::common {

// The log of the messages a stand-in service "sent" (one-time codes to a phone or a mailbox), in a
// file of its data directory: one line per message, appended, the file made with mode 0600 when
// missing. This is the stand-ins' delivery, so codes appear here by design; they never go to a
// service's own output. Thread-safe (one write per line).
class MessageFile {
public:
    // `path` empty: no file, nothing is written.
    explicit MessageFile(std::string path = {});

    // Appends the line; line breaks inside it become spaces.
    void append(std::string line) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Writes all of `data` to the descriptor (a short write is continued); false when it failed.
bool writeAll(int fd, std::string_view data);

}  // namespace services::common
