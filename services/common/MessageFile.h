#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace services::common {

// The log of the messages a stand-in service "sent" (one-time codes to a phone or a mailbox), in a
// file of its data directory: one line per message, appended, the file made with mode 0600 when
// missing. This is the stand-ins' delivery, so codes appear here by design; they never go to a
// service's own output. Thread-safe (one write per line).
//
// A line that cannot be written (the file cannot be made, the disk is full, the file has reached
// the process's size limit) is said once on standard error, with the file and the cause, never
// the line: "sent messages: <file>: cannot be written: <cause>; ..." (the service keeps its recent
// messages for its administration call all the same). The same line again only after a write has
// succeeded in between, another cause at once. Copies share this.
class MessageFile {
public:
    // `path` empty: no file, nothing is written.
    explicit MessageFile(std::string path = {});

    // Appends the line; line breaks inside it become spaces.
    void append(std::string line) const;
    const std::string& path() const { return path_; }

private:
    // The cause said last (an errno value), 0 after a write succeeded.
    struct Failures {
        std::mutex mutex;
        int said = 0;
    };
    void written(int error) const;

    std::string path_;
    std::shared_ptr<Failures> failures_ = std::make_shared<Failures>();
};

// Writes all of `data` to the descriptor (a short write is continued); false when it failed.
bool writeAll(int fd, std::string_view data);

}  // namespace services::common
