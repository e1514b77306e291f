#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::display {

// One request to the display's page server, read once, strictly, from its head (and then given
// its body). The head is read by this class alone: what decides where a request ends (its
// Content-Length) is read here and nowhere else, so no two readers can disagree about where the
// next request begins.
//
// What is taken, and nothing else (anything else cannot be framed safely and is refused with
// 400, the connection then closed):
//   - lines ending in CR LF; no bare CR or LF, no NUL or other control character but a tab in
//     field values;
//   - a request line of a method (a token), one space, a target beginning with "/" (visible
//     characters only), one space, and "HTTP/1.1" or "HTTP/1.0";
//   - fields "name: value" whose name is a token directly followed by the colon (no space
//     before it), no line folded onto the one before;
//   - at most one Content-Length, of digits only (no sign, no list, at most 18 digits);
//   - no Transfer-Encoding and no Expect: the page's routes take small bodies of a declared
//     length, which the page's own script always sends.
class PageRequest {
public:
    std::string method;
    std::string target;  // as sent
    std::string path;    // the target up to "?"
    std::vector<std::pair<std::string, std::string>> fields;  // names as sent, values without blanks around them
    std::size_t bodyLength = 0;                              // as declared (0 when not declared)
    bool keepAlive = true;                                   // whether the client would send another request
    std::string body;                                        // given once read whole
    std::string peerAddress;                                 // the client's address (set by the connection)

    // The value of the first field with the name (any case), or absent.
    std::optional<std::string> field(std::string_view name) const;
    // How many fields carry the name (any case).
    std::size_t fieldCount(std::string_view name) const;

    // How reading a head went (below).
    struct Reading;

    // Reads the head at the start of `bytes`, which may be incomplete. `checked` is how far
    // earlier calls for the same head have looked at (their bytes are not looked at again; a
    // head sent a byte at a time costs no more than one sent whole): the call moves it on.
    static Reading readHead(std::string_view bytes, std::size_t maxHeadBytes, std::size_t& checked);
};

struct PageRequest::Reading {
    enum class Outcome {
        Incomplete,  // the head has not ended yet (and nothing read so far is wrong)
        Complete,    // `request` holds it; the head took `headBytes` bytes
        Malformed,   // 400, `why` says what is wrong (never quoting the bytes)
        TooLarge,    // the head is over the limit: 431
    } outcome = Outcome::Incomplete;
    std::size_t headBytes = 0;
    std::string why;
    PageRequest request;
};

}  // namespace platform::display
