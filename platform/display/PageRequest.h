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
// the reader has taken are not given again, and it remembers how far it has looked, so a head
// sent a byte at a time costs no more than one sent whole.
//
// One reading whatever the split: what the reader decides depends on the bytes alone, never on
// how they were cut into reads, and a head is refused at the byte that decides it, however many
// came with it or are still to come. So the reader looks at each byte as it comes, for what no
// head may hold anywhere, and gives the parser each line once it has ended (a field's line once
// the next line's first byte shows that it is not folded): the parser reads a line whole or not
// at all, and once given part of a line it reads nothing more until the head's end has come, so a
// head given to it in pieces would be read otherwise than whole, and late.
//
// What is taken, and nothing else (anything else cannot be framed safely and is refused with
// 400, the connection then closed):
//   - at the byte: lines end in CR LF (no CR without its LF, no LF without its CR), no control
//     character but a tab (nor DEL), and no line after the request line begins with a blank or a
//     tab (a field folded onto the line before it: the parser would join them, where another
//     reader might not);
//   - at the end of each line, the parser's grammar: a request line of a method (a token), one
//     space, a target of visible characters (or bytes above 127), one space, and "HTTP/1.1" or
//     "HTTP/1.0"; fields "name: value" whose name is a token directly followed by the colon (no
//     space before it); a line the parser does not read whole (a version cut short) is refused;
//   - and on what the parser read: a target beginning with "/"; at most one Content-Length, of
//     digits only (no sign and no list, not even of equal lengths);
//   - no Transfer-Encoding: the page's routes take small bodies of a declared length, which the
//     page's own script always sends.
// A head with an Expect is answered 417 (Expectation Failed) once its line is read: no route
// waits to be told to send its body. A head that reaches the limit without ending is answered 431
// at the byte that reaches it, and a body larger than its route takes 413 as soon as the head
// has come, before any of the body is read.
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

    // The request read so far. Its body grows as its bytes come; whoever must count what it holds
    // sets room aside in it beforehand (PageConnections).
    PageRequest& request() { return request_; }
    // The body's length as the head declared it (0 when it declared none).
    std::size_t declaredBodyBytes() const { return declaredBodyBytes_; }
    // The bytes of the body still to come.
    std::size_t bodyBytesLeft() const;
    const std::string& why() const { return why_; }

private:
    class Parser;
    Outcome refused(Outcome outcome, std::string why);
    Outcome readHead(std::string_view bytes, std::size_t& taken);

    const std::size_t maxHeadBytes_;
    PageRequest request_;
    std::unique_ptr<Parser> parser_;
    std::size_t headBytesTaken_ = 0;  // of the head under way, taken by the parser so far
    // Of the bytes given and not taken: how many have been looked at, and where the line under
    // way begins (the bytes before it, when there are, are a field's line that waits for the
    // next line's first byte).
    std::size_t looked_ = 0;
    std::size_t lineStart_ = 0;
    bool requestLineEnded_ = false;
    std::size_t declaredBodyBytes_ = 0;
    std::string why_;
};

}  // namespace platform::display
