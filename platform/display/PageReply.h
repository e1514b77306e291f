#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::display {

// A reply of the display's page server as plain values, and the bytes that send it: the head as
// Boost.Beast's serializer writes it (the status line with the status's standard reason, the
// fields, the page's rules, the body's Content-Length, and "Connection: close" when the
// connection ends with the reply), then the body.
//
// The page's rules go into every head written here, whatever the status and whoever made the
// reply (a route, the guard's 403, a refusal of the connections' reader): the page may draw only
// what it serves itself, no site may frame it, no reply is read as another type than it says, no
// address of the page leaves it as a referrer, and nothing is kept in a cache. A refusal shown in
// a frame or sniffed as a page would otherwise be the way around the rules of the replies that
// carry them; writing them here leaves no reply that can forget them.
struct PageReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> fields{};  // the head's further fields (not the rules)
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
