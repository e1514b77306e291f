// The display's page server against clients that misbehave: requests whose bodies never come,
// heads that cannot be framed, more large bodies than the display reads at once.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "DisplayTestSupport.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/PageRequest.h"

namespace {

using namespace display_test;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

using PageServerTest = DisplayFixture;

std::string hostField(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

// The status line's code of what came, or 0.
int statusOf(const std::string& reply) {
    if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return 0;
    return std::stoi(reply.substr(9, 3));
}

// 100 connections at a time declare bodies and send none (bodies no route takes, a chunked one,
// bodies the inputs take), renewed round after round, while the page asks for its state: it is
// answered at once each time. A request that has not come whole holds no worker; what no
// route takes is refused as soon as its head has come.
TEST_F(PageServerTest, BodiesThatNeverComeKeepNoRequestWaiting) {
    const int port = display->port();
    const std::string tap = "POST /input/tap HTTP/1.1\r\n" + hostField(port) + "Content-Type: application/json\r\n";
    struct Stuck {
        std::string head;
        int status;  // 0: held, waiting for its body
    };
    const Stuck kinds[] = {
        {tap + "Content-Length: 1000000\r\n\r\n", 413},
        {tap + "Transfer-Encoding: chunked, identity\r\n\r\n", 400},
        {tap + "Content-Length: 2000\r\n\r\n", 0},
        {"GET /state HTTP/1.1\r\n" + hostField(port) + "Content-Length: 100\r\n\r\n", 413},
    };
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<RawConnection>> stuck;
        for (int i = 0; i < 100; ++i) {
            stuck.push_back(std::make_unique<RawConnection>(port));
            ASSERT_TRUE(stuck.back()->send(kinds[i % 4].head));
        }
        // Those refused are answered as soon as their heads have come; once all are, the display
        // has read every head of the round, the held ones' among them.
        const auto refusedBy = steady_clock::now() + std::chrono::seconds(3);
        for (int i = 0; i < 100; ++i) {
            const Stuck& kind = kinds[i % 4];
            if (kind.status == 0) continue;
            const auto left = std::max(milliseconds(1), std::chrono::duration_cast<milliseconds>(refusedBy - steady_clock::now()));
            const std::string answer = stuck[i]->readUntil("\r\n\r\n", left);
            EXPECT_EQ(statusOf(answer), kind.status) << answer;
        }

        // The state takes about a millisecond to come on an idle display; 100 ms leaves a wide
        // margin for a loaded machine (a request that waited for a held worker took 10 s).
        httplib::Client page("127.0.0.1", port);
        page.set_connection_timeout(2);
        page.set_read_timeout(2);
        const auto asked = steady_clock::now();
        auto reply = page.Get("/state");
        const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - asked);
        ASSERT_TRUE(reply) << "the page's request got no answer";
        EXPECT_EQ(reply->status, 200);
        EXPECT_LT(took.count(), 100) << "GET /state took " << took.count() << " ms";

        for (int i = 0; i < 100; ++i) {
            if (kinds[i % 4].status == 0) {
                EXPECT_EQ(stuck[i]->readUntil("HTTP", milliseconds(1)), "") << "a held request was answered";
            } else {
                EXPECT_TRUE(stuck[i]->closedWithin(std::chrono::seconds(2))) << "a refused connection stays open";
            }
        }
    }
}

// Each head that two readers could read two ways is answered 400 and its connection closed;
// a well-framed request followed by the next one on the same connection is answered twice.
TEST_F(PageServerTest, HeadsThatCannotBeFramedAreAnswered400) {
    const int port = display->port();
    const std::string host = hostField(port);
    const std::string post = "POST /input/tap HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n";
    const std::string body = R"({"x":1,"y":1})";
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a signed length", post + "Content-Length: +5\r\n\r\n" + body},
        {"two differing lengths", post + "Content-Length: 5\r\nContent-Length: 13\r\n\r\n" + body},
        {"the same length twice", post + "Content-Length: 13\r\nContent-Length: 13\r\n\r\n" + body},
        {"a list of lengths", post + "Content-Length: 13, 13\r\n\r\n" + body},
        {"a blank before the colon", post + "Content-Length : 13\r\n\r\n" + body},
        {"a NUL in a value", "GET /state HTTP/1.1\r\n" + host + "X-Note: a" + std::string(1, '\0') + "b\r\n\r\n"},
        {"another control character in a value", "GET /state HTTP/1.1\r\n" + host + "X-Note: a\x01" "b\r\n\r\n"},
        {"a bare carriage return", "GET /state HTTP/1.1\r\n" + host + "X-Note: a\rb\r\n\r\n"},
        {"lines ending in bare line feeds", "GET /state HTTP/1.1\n" + host.substr(0, host.size() - 2) + "\n\n"},
        {"a folded field", "GET /state HTTP/1.1\r\n" + host + "X-Note: a\r\n b\r\n\r\n"},
        {"a chunked body", post + "Transfer-Encoding: chunked\r\n\r\nd\r\n" + body + "\r\n0\r\n\r\n"},
        {"an Expect", post + "Content-Length: 13\r\nExpect: 100-continue\r\n\r\n"},
        {"a request line with two blanks", "GET  /state HTTP/1.1\r\n" + host + "\r\n"},
        {"another version", "GET /state HTTP/2.0\r\n" + host + "\r\n"},
        {"a target that is no path", "GET state HTTP/1.1\r\n" + host + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection(port);
        ASSERT_TRUE(connection.send(c.bytes));
        const std::string reply = connection.readUntil("\r\n\r\n", std::chrono::seconds(3));
        EXPECT_EQ(statusOf(reply), 400) << reply;
        EXPECT_TRUE(connection.closedWithin(std::chrono::seconds(3)));
    }

    int taps = 0;
    screen()->addSubview(countingButton("Gửi", platform::ui::Rect(0, 0, 40, 40), &taps));
    display->refresh();
    const std::string tapBody = R"({"x":10,"y":10})";
    RawConnection connection(port);
    ASSERT_TRUE(connection.send(post + "Content-Length: " + std::to_string(tapBody.size()) + "\r\n\r\n" + tapBody +
                                "GET /state HTTP/1.1\r\n" + host + "\r\n"));
    std::string replies;
    // Both replies: the tap's, then the state's (which names the view).
    auto second = [&] { return replies.find("HTTP/1.1 ", 12); };
    EXPECT_TRUE(env.pump([&] {
        replies += connection.readUntil("\r\n\r\n", milliseconds(10));
        return second() != std::string::npos && replies.find("\"view\"", second()) != std::string::npos;
    })) << replies.substr(0, 300);
    EXPECT_EQ(statusOf(replies), 200) << replies.substr(0, 300);
    ASSERT_NE(second(), std::string::npos);
    EXPECT_EQ(statusOf(replies.substr(second())), 200);
    EXPECT_EQ(taps, 1);
}

// Large bodies (pictures for the camera) are read by the display as they come, without a
// worker; it reads at most two of the largest at once, and refuses a third with 503 until
// one of them is done, while the page is still answered.
TEST_F(PageServerTest, LargeBodiesBeingReadAreBounded) {
    const int port = display->port();
    const std::string upload = "POST /camera HTTP/1.1\r\n" + hostField(port) + "Content-Type: image/png\r\nContent-Length: " +
                               std::to_string(platform::display::DisplayServer::kMaxPictureBytes) + "\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> uploads;
    for (int i = 0; i < 2; ++i) {
        uploads.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(uploads.back()->send(upload + "partial"));
    }
    EXPECT_EQ(uploads.back()->readUntil("HTTP", milliseconds(100)), "") << "both are being read";
    RawConnection third(port);
    ASSERT_TRUE(third.send(upload));
    EXPECT_EQ(statusOf(third.readUntil("\r\n\r\n", std::chrono::seconds(3))), 503);
    EXPECT_EQ(sendFrom(port, {"GET", "/state"}).status, 200);

    uploads.front()->close();
    // Once one has gone, another is read again.
    bool taken = false;
    for (int attempt = 0; attempt < 100 && !taken; ++attempt) {
        RawConnection again(port);
        ASSERT_TRUE(again.send(upload));
        taken = again.readUntil("HTTP", milliseconds(20)).empty();
    }
    EXPECT_TRUE(taken);

    const std::string tooLarge = "POST /camera HTTP/1.1\r\n" + hostField(port) + "Content-Type: image/png\r\nContent-Length: " +
                                 std::to_string(platform::display::DisplayServer::kMaxPictureBytes + 1) + "\r\n\r\n";
    RawConnection over(port);
    ASSERT_TRUE(over.send(tooLarge));
    EXPECT_EQ(statusOf(over.readUntil("\r\n\r\n", std::chrono::seconds(3))), 413);
}

// A head that comes a byte at a time (a line's CR and LF in separate reads among them) is read
// as the same head that came at once.
TEST(PageRequestReading, AHeadThatComesInPiecesIsReadAsWhole) {
    using platform::display::PageRequest;
    using Outcome = PageRequest::Reading::Outcome;
    const std::string head = "POST /input/type?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8700\r\ncontent-length:  12 \r\n"
                             "X-Empty:\r\nConnection: keep-alive, close\r\n\r\n";
    std::size_t checked = 0;
    for (std::size_t n = 1; n < head.size(); ++n) {
        ASSERT_EQ(PageRequest::readHead(std::string_view(head).substr(0, n), 16 * 1024, checked).outcome, Outcome::Incomplete)
            << "after " << n << " bytes";
    }
    auto reading = PageRequest::readHead(head + "{\"text\":\"a\"}", 16 * 1024, checked);
    ASSERT_EQ(reading.outcome, Outcome::Complete) << reading.why;
    EXPECT_EQ(reading.headBytes, head.size());
    const PageRequest& r = reading.request;
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/input/type?x=1");
    EXPECT_EQ(r.path, "/input/type");
    EXPECT_EQ(r.bodyLength, 12u);
    EXPECT_EQ(r.field("HOST"), "127.0.0.1:8700");
    EXPECT_EQ(r.field("x-empty"), "");
    EXPECT_FALSE(r.keepAlive);

    std::size_t fresh = 0;
    EXPECT_EQ(PageRequest::readHead(head, head.size() - 1, fresh).outcome, Outcome::TooLarge);
}

}  // namespace
