#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::display {

// A reply of the display's page server as plain values, and the bytes that send it: the head as
// Boost.Beast's serializer writes it (the status line with the status's standard reason, the
// fields, the body's Content-Length, and "Connection: close" when the connection ends with the
// reply), then the body.
struct PageReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> fields{};  // the head's further fields
    bool keepAlive = true;

    // A JSON reply {"error": why}.
    static PageReply error(int status, std::string_view why);

    // The head and the body, to go out in one write.
    std::string bytes() const;
    // The head alone, of a reply whose body follows in chunks (chunk(), lastChunk()).
    std::string chunkedHead() const;
    static std::string chunk(std::string_view data);
    static std::string lastChunk();
};

}  // namespace platform::display
