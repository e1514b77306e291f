#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::display {

// One request to the display's page server, read whole (head and body) by a PageRequestReader
// before any route sees it. A plain value: the routes take what it holds and read nothing again.
class PageRequest {
public:
    std::string method;
    std::string target;  // as sent
    std::string path;    // the target up to "?"
    std::vector<std::pair<std::string, std::string>> fields;  // names as sent, values without blanks around them
    bool keepAlive = true;                                   // whether the client would send another request
    std::string body;                                        // as long as its Content-Length declared
    std::string peerAddress;                                 // the client's address (set by the connection)

    // The value of the first field with the name (any case), or absent.
    std::optional<std::string> field(std::string_view name) const;
    // How many fields carry the name (any case).
    std::size_t fieldCount(std::string_view name) const;
};

// Reads one request from a connection's bytes as they come, with Boost.Beast's request parser,
// and decides once, in one place, where the request ends: nothing reads its head again, so no two
// readers can disagree about where the next request begins. Bytes are given as they came; those
// the reader has taken are not given again, and it remembers how far it has looked for the end of
// the head, so a head sent a byte at a time costs no more than one sent whole.
//
// What is taken, and nothing else (anything else cannot be framed safely and is refused with
// 400, the connection then closed):
//   - the parser's grammar: lines ending in CR LF; a request line of a method (a token), one
//     space, a target of visible characters (or bytes above 127), one space, and "HTTP/1.1" or
//     "HTTP/1.0"; fields "name: value" whose name is a token directly followed by the colon (no
//     space before it) and whose value holds no NUL or other control character but a tab;
//   - and on what the parser read: a target beginning with "/"; no field folded onto the line
//     before it (the parser would join them, where another reader might not); at most one
//     Content-Length, of digits only (no sign and no list, not even of equal lengths);
//   - no Transfer-Encoding: the page's routes take small bodies of a declared length, which the
//     page's own script always sends.
// A head with an Expect is answered 417 (Expectation Failed): no route waits to be told to send
// its body. A head over the limit is answered 431, and a body larger than its route takes 413
// as soon as the head has come, before any of the body is read.
class PageRequestReader {
public:
    // The largest body the route of a request takes, from the request's method and path (the
    // rest is not read yet when it is asked).
    using BodyLimit = std::function<std::size_t(const PageRequest&)>;

    enum class Outcome {
        Incomplete,         // more bytes are needed (and nothing read so far is wrong)
        HeadRead,           // the head is read and a body follows: request() holds the head
        Complete,           // the request is read whole: request() holds it
        Malformed,          // 400, why() says what is wrong (never quoting the bytes)
        HeadTooLarge,       // the head is over its limit: 431
        BodyTooLarge,       // the declared body is larger than its route takes: 413, none of it read
        ExpectationFailed,  // the head carries an Expect: 417
    };

    // `bodyLimit` is asked once per request, and must outlive the reader.
    PageRequestReader(std::size_t maxHeadBytes, const BodyLimit& bodyLimit);
    ~PageRequestReader();
    PageRequestReader(const PageRequestReader&) = delete;
    PageRequestReader& operator=(const PageRequestReader&) = delete;

    // Reads on from the start of `bytes` (what came and earlier calls did not take); `taken` says
    // how many of them it took. After HeadRead it reads the body on the next calls; after
    // Complete the bytes it did not take are the next request's. Not called again after Complete
    // or a refusal.
    Outcome read(std::string_view bytes, std::size_t& taken);

    PageRequest& request() { return request_; }
    // The body's length as the head declared it (0 when it declared none).
    std::size_t declaredBodyBytes() const { return declaredBodyBytes_; }
    // The bytes of the body still to come.
    std::size_t bodyBytesLeft() const;
    const std::string& why() const { return why_; }

private:
    class Parser;
    Outcome refused(Outcome outcome, std::string why);

    const std::size_t maxHeadBytes_;
    PageRequest request_;
    std::unique_ptr<Parser> parser_;
    std::size_t headBytesTaken_ = 0;  // of the head under way, taken by the parser so far
    std::size_t declaredBodyBytes_ = 0;
    std::string why_;
};

}  // namespace platform::display
