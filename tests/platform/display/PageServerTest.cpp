// The display's page server against clients that misbehave: requests whose bodies never come or
// stop coming, heads that cannot be framed or come in pieces, more large bodies than the display
// reads at once; and the page's rules on every reply.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "DisplayTestSupport.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/PageReply.h"
#include "platform/display/PageRequest.h"
#include "platform/display/PageConnections.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureMetadataOutput.h"
#include "platform/media/CaptureSession.h"
#include "support/TestEnvironment.h"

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

// The fields of a reply's head, by name in lower case.
std::map<std::string, std::string> headFields(const std::string& reply) {
    std::map<std::string, std::string> fields;
    const std::size_t end = reply.find("\r\n\r\n");
    std::size_t at = reply.find("\r\n");
    while (at != std::string::npos && at < end) {
        const std::size_t next = reply.find("\r\n", at + 2);
        const std::string line = reply.substr(at + 2, next - at - 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            fields[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        at = next;
    }
    return fields;
}

// Whether the reply's head carries the page's rules: the page draws only what it serves itself,
// in no frame, no reply is sniffed as another type, and no address leaves as a referrer.
void expectPageRules(const std::string& reply) {
    auto fields = headFields(reply);
    EXPECT_NE(fields["content-security-policy"].find("default-src 'self'"), std::string::npos) << reply;
    EXPECT_NE(fields["content-security-policy"].find("frame-ancestors 'none'"), std::string::npos) << reply;
    EXPECT_EQ(fields["x-content-type-options"], "nosniff") << reply;
    EXPECT_EQ(fields["x-frame-options"], "DENY") << reply;
    EXPECT_EQ(fields["referrer-policy"], "no-referrer") << reply;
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

        // The state takes about a millisecond to come on an idle display; a request that waited for
        // a held worker took 10 s. The bound is a second: far from either, it holds on two busy cores.
        httplib::Client page("127.0.0.1", port);
        page.set_connection_timeout(2);
        page.set_read_timeout(2);
        const auto asked = steady_clock::now();
        auto reply = page.Get("/state");
        const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - asked);
        ASSERT_TRUE(reply) << "the page's request got no answer";
        EXPECT_EQ(reply->status, 200);
        EXPECT_LT(took.count(), 1000) << "GET /state took " << took.count() << " ms";

        for (int i = 0; i < 100; ++i) {
            if (kinds[i % 4].status == 0) {
                EXPECT_EQ(stuck[i]->readUntil("HTTP", milliseconds(1)), "") << "a held request was answered";
            } else {
                EXPECT_TRUE(stuck[i]->closedWithin(std::chrono::seconds(2))) << "a refused connection stays open";
            }
        }
    }
}

// Each head that two readers could read two ways is answered 400 (an expectation the display
// will not meet 417) and its connection closed; a well-framed request followed by the next one on
// the same connection is answered twice.
TEST_F(PageServerTest, HeadsThatCannotBeFramedAreAnswered400) {
    const int port = display->port();
    const std::string host = hostField(port);
    const std::string post = "POST /input/tap HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n";
    const std::string body = R"({"x":1,"y":1})";
    struct Case {
        const char* what;
        std::string bytes;
        int status = 400;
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
        {"a field folded from an empty line", "GET /state HTTP/1.1\r\n" + host + "X-Note:\r\n b\r\n\r\n"},
        {"a chunked body", post + "Transfer-Encoding: chunked\r\n\r\nd\r\n" + body + "\r\n0\r\n\r\n"},
        // Not to be met: no route waits to be told to send its body.
        {"an Expect", post + "Content-Length: 13\r\nExpect: 100-continue\r\n\r\n", 417},
        {"a request line with two blanks", "GET  /state HTTP/1.1\r\n" + host + "\r\n"},
        {"another version", "GET /state HTTP/2.0\r\n" + host + "\r\n"},
        {"a target that is no path", "GET state HTTP/1.1\r\n" + host + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection(port);
        ASSERT_TRUE(connection.send(c.bytes));
        const std::string reply = connection.readUntil("\r\n\r\n", std::chrono::seconds(3));
        EXPECT_EQ(statusOf(reply), c.status) << reply;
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

// Every reply carries the page's rules, whoever wrote it and whatever its status: the page and
// its state, an input queued, the routes' refusals, the guard's 403, the reader's refusals of
// heads and bodies, an event stream's head and the refusal of a stream too many. (A route that
// failed, 500, is written the same way.)
TEST_F(PageServerTest, EveryReplyCarriesThePagesRules) {
    auto o = options();
    o.inputWait = 0;  // an input the main thread does not take at once is answered 202
    startDisplay(o);
    const int port = display->port();
    const std::string host = hostField(port);
    const std::string tap = "POST /input/tap HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n";
    const std::string tapBody = R"({"x":10,"y":10})";
    const std::string lengthOfTap = "Content-Length: " + std::to_string(tapBody.size()) + "\r\n";
    const auto png = qrPng("orvella-qr-7f3a");
    const std::string picture(png.begin(), png.end());
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {"the page", "GET / HTTP/1.1\r\n" + host + "\r\n", 200},
        {"the state", "GET /state HTTP/1.1\r\n" + host + "\r\n", 200},
        {"an input the busy main thread has not taken", tap + lengthOfTap + "\r\n" + tapBody, 202},
        {"an input that is no JSON", tap + "Content-Length: 1\r\n\r\n{", 400},
        {"a head that cannot be framed", "GET /state HTTP/1.1\n" + host + "\n", 400},
        {"another site's page", "GET /state HTTP/1.1\r\n" + host + "Origin: https://elsewhere.example\r\n\r\n", 403},
        {"a path that leads nowhere", "GET /nowhere HTTP/1.1\r\n" + host + "\r\n", 404},
        {"a picture with no camera running",
         "POST /camera HTTP/1.1\r\n" + host + "Content-Type: image/png\r\nContent-Length: " + std::to_string(picture.size()) +
             "\r\n\r\n" + picture,
         409},
        {"a picture larger than the camera takes",
         "POST /camera HTTP/1.1\r\n" + host + "Content-Length: " +
             std::to_string(platform::display::DisplayServer::kMaxPictureBytes + 1) + "\r\n\r\n",
         413},
        {"an Expect", tap + "Content-Length: 13\r\nExpect: 100-continue\r\n\r\n", 417},
        {"a head over the limit",
         "GET /state HTTP/1.1\r\n" + host + "X-Note: " + std::string(platform::display::ConnectionLimits{}.maxHeadBytes, 'a') +
             "\r\n\r\n",
         431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection(port);
        ASSERT_TRUE(connection.send(c.bytes));
        const std::string reply = connection.readUntil("\r\n\r\n", std::chrono::seconds(10));
        ASSERT_EQ(statusOf(reply), c.status) << reply;
        expectPageRules(reply);
    }

    // An event stream's head, and the refusal of one stream too many.
    const std::string follow = "GET /events HTTP/1.1\r\n" + host + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> pages;
    for (int i = 0; i < platform::display::DisplayServer::kMaxEventStreams; ++i) {
        pages.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(pages.back()->send(follow));
        const std::string head = pages.back()->readUntil("\r\n\r\n", std::chrono::seconds(10));
        ASSERT_EQ(statusOf(head), 200) << head;
        expectPageRules(head);
    }
    RawConnection tooMany(port);
    ASSERT_TRUE(tooMany.send(follow));
    const std::string refusal = tooMany.readUntil("\r\n\r\n", std::chrono::seconds(10));
    ASSERT_EQ(statusOf(refusal), 503) << refusal;
    expectPageRules(refusal);
}

// One reading whatever the split: each head gets the same answer whether it comes in one piece
// or a byte at a time, and a head that cannot be framed (or carries an Expect) is answered at the
// byte that decides it: sent a byte at a time up to that byte and no further, it is answered,
// with the display's clock standing still, so not at a deadline.
TEST_F(PageServerTest, AHeadIsAnsweredAlikeWhateverTheSplit) {
    const int port = display->port();
    const std::string host = hostField(port);
    const std::string bareHost = host.substr(0, host.size() - 2);
    const std::size_t limit = platform::display::ConnectionLimits{}.maxHeadBytes;
    const std::string tap = "POST /input/tap HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t decidedBy;  // the bytes that decide it (the rest come only when sent whole)
        int status;
    };
    const std::string bareLineFeeds = "GET /state HTTP/1.1\n" + bareHost + "\n\n";
    const std::string expect = tap + "Content-Length: 13\r\nExpect: 100-continue\r\n\r\n";
    const std::string folded = "GET /state HTTP/1.1\r\n" + host + "X-Note: a\r\n " + std::string(limit, 'b') + "\r\n\r\n";
    const std::string overTheLimit = "GET /state HTTP/1.1\r\n" + host + "X-Note: " + std::string(limit, 'b') + "\r\n\r\n";
    const std::string bareReturn = "GET /state HTTP/1.1\r\n" + host + "X-Note: a\rb\r\n\r\n";
    const std::string blankBeforeColon = tap + "Content-Length : 13\r\n\r\n";
    const std::string whole = "GET /state HTTP/1.1\r\n" + host + "\r\n";
    const Case cases[] = {
        {"lines that end in bare line feeds", bareLineFeeds, bareLineFeeds.find('\n') + 1, 400},
        // The Expect's line is read once the next line's first byte shows it is not folded.
        {"an Expect", expect, expect.find("Expect:") + std::string("Expect: 100-continue\r\n").size() + 1, 417},
        {"a fold in a head over the limit", folded, folded.find("a\r\n ") + 4, 400},
        {"a head over the limit", overTheLimit, limit, 431},
        {"a bare carriage return", bareReturn, bareReturn.find("\rb") + 2, 400},
        {"a blank before a field's colon", blankBeforeColon, blankBeforeColon.size() - 1, 400},
        {"a head that can be framed", whole, whole.size(), 200},
    };
    for (const Case& c : cases) {
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byteByByte ? ", a byte at a time" : ", whole"));
            RawConnection connection(port);
            if (byteByByte) {
                for (std::size_t i = 0; i < c.decidedBy; ++i) ASSERT_TRUE(connection.send(c.bytes.substr(i, 1))) << i;
            } else {
                ASSERT_TRUE(connection.send(c.bytes));
            }
            const std::string reply = connection.readUntil("\r\n\r\n", std::chrono::seconds(10));
            EXPECT_EQ(statusOf(reply), c.status) << reply.substr(0, 200);
        }
    }
}

// Heads that declare pictures of 8 MiB and send nothing hold nothing: two of them (of the page's
// own address, or refused for a foreign Host or Origin), renewed round after round, beside a real
// picture of over 64 KiB, which the camera takes each time.
TEST_F(PageServerTest, PicturesDeclaredAndNeverSentKeepNoPictureOut) {
    using namespace platform::media;
    auto camera = CaptureDevice::defaultDeviceWithMediaType(MediaTypeVideo);
    ASSERT_TRUE(camera);
    auto session = CaptureSession::create();
    ASSERT_TRUE(session->addInput(CaptureDeviceInput::deviceInputWithDevice(camera)));
    auto output = std::make_shared<CaptureMetadataOutput>();
    ASSERT_TRUE(session->addOutput(output));
    ASSERT_TRUE(output->setMetadataObjectTypes({MetadataObjectTypeQRCode}));
    session->startRunning();

    const auto png = qrPng("orvella-qr-7f3a", true);
    ASSERT_GT(png.size(), platform::display::ConnectionLimits{}.smallBodyBytes) << "a picture over the small bodies' size";
    const std::string picture(png.begin(), png.end());

    const int port = display->port();
    const std::string declared = "Content-Type: image/png\r\nContent-Length: " +
                                 std::to_string(platform::display::DisplayServer::kMaxPictureBytes) + "\r\n\r\n";
    struct Declarer {
        const char* what;
        std::string head;
        int status;  // 0: held, waiting for its body
    };
    const Declarer declarers[] = {
        {"the page's own address", "POST /camera HTTP/1.1\r\n" + hostField(port) + declared, 0},
        {"a foreign Host", "POST /camera HTTP/1.1\r\nHost: elsewhere.example:" + std::to_string(port) + "\r\n" + declared, 403},
        {"another site's page",
         "POST /camera HTTP/1.1\r\n" + hostField(port) + "Origin: https://elsewhere.example\r\n" + declared, 403},
    };
    for (const Declarer& d : declarers) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(d.what) + ", round " + std::to_string(round));
            std::vector<std::unique_ptr<RawConnection>> stuck;
            for (int i = 0; i < 2; ++i) {
                stuck.push_back(std::make_unique<RawConnection>(port));
                ASSERT_TRUE(stuck.back()->send(d.head));
            }
            if (d.status != 0) {
                for (auto& s : stuck) EXPECT_EQ(statusOf(s->readUntil("\r\n\r\n", std::chrono::seconds(10))), d.status);
            }
            // Sent after the declarations, on a connection accepted after theirs: the display has
            // read their heads by the time it reads this one.
            auto reply = sendFrom(port, {"POST", "/camera", picture, "image/png"});
            ASSERT_EQ(reply.status, 200) << reply.body;
            EXPECT_EQ(reply.json()["codes"], 1);
        }
    }
    session->stopRunning();
}

// The display's connections with a small budget for large bodies (over 1 KiB, 40 KiB in all),
// so that a few sends of a few kilobytes, each read by the connections in one piece, fill it. Its
// one route (POST) takes bodies up to 40 KiB and answers with the length it read; heads for any
// Host but "ok" are refused. Time is the test's virtual clock.
class LargeBodies : public orvella::testing::FreshTest {
protected:
    void SetUp() override { start(); }
    // Starts fresh connections (after stopping those before) on a new port.
    void start() {
        using namespace platform::display;
        connections.reset();
        limits.smallBodyBytes = 1024;
        limits.largeBodyBudget = 40 * 1024;
        connections = std::make_unique<PageConnections>(
            limits, [](const PageRequest& r) -> std::size_t { return r.method == "POST" ? 40 * 1024 : 0; },
            [](const PageRequest& head) -> std::optional<PageReply> {
                if (head.field("Host") == "ok") return std::nullopt;
                return PageReply::error(403, "not for this host");
            },
            [](PageConnection& c, PageRequest& req) {
                PageReply reply{200, "text/plain", std::to_string(req.body.size())};
                reply.keepAlive = req.keepAlive;
                return c.write(reply.bytes()) && req.keepAlive;
            });
        std::string error;
        ASSERT_GE(connections->bind(0, &error), 0) << error;
        connections->start();
        port = connections->port();
    }
    void TearDown() override { connections.reset(); }

    // A connection that sends a head declaring `declared` bytes of body and the first `sent` of
    // them, in one send.
    std::unique_ptr<RawConnection> upload(std::size_t declared, std::size_t sent, const std::string& more = "") {
        auto c = std::make_unique<RawConnection>(port);
        EXPECT_TRUE(c->send("POST /up HTTP/1.1\r\nHost: ok\r\n" + more + "Content-Length: " + std::to_string(declared) +
                            "\r\n\r\n" + std::string(sent, 'x')));
        return c;
    }
    // Returns once the connections have read what was sent on the connections opened before: a
    // request on a new one (which they read after those) is answered.
    void readSoFar() {
        RawConnection c(port);
        ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nHost: ok\r\n\r\n"));
        ASSERT_EQ(statusOf(c.readUntil("\r\n\r\n", std::chrono::seconds(10))), 200);
    }
    static std::string replyTo(RawConnection& c) { return c.readUntil("\r\n\r\n", std::chrono::seconds(10)); }
    // The body's length the route answered with, or the status line when it was refused.
    static std::string answered(RawConnection& c) {
        const std::string reply = c.readReply(std::chrono::seconds(10));
        if (statusOf(reply) != 200) return reply.substr(0, reply.find("\r\n"));
        return reply.substr(reply.find("\r\n\r\n") + 4);
    }

    platform::display::ConnectionLimits limits;
    std::unique_ptr<platform::display::PageConnections> connections;
    int port = 0;
};

// Two bodies that stopped coming hold 30 KiB of the 40: a newer body that needs 12 KiB is
// refused (503), and a head refused for its Host holds nothing, whatever it sent. Once the two
// have brought nothing for the pause, they are closed and their room is free: a body of 20 KiB is
// read whole.
TEST_F(LargeBodies, ABodyThatStopsComingGivesItsRoomUpAfterThePause) {
    auto first = upload(30 * 1024, 15 * 1024);
    auto second = upload(30 * 1024, 15 * 1024);
    readSoFar();
    RawConnection foreign(port);
    ASSERT_TRUE(foreign.send("POST /up HTTP/1.1\r\nHost: elsewhere\r\nContent-Length: 20480\r\n\r\n" + std::string(15 * 1024, 'x')));
    EXPECT_EQ(statusOf(replyTo(foreign)), 403);
    auto newer = upload(20 * 1024, 12 * 1024);
    const std::string refused = replyTo(*newer);
    EXPECT_EQ(statusOf(refused), 503) << refused;
    EXPECT_EQ(headFields(refused)["retry-after"], "1");
    expectPageRules(refused);

    env.clock().advance(std::chrono::duration<double>(limits.bodyPause).count());
    auto later = upload(20 * 1024, 0);  // its connection wakes the connections' watcher
    EXPECT_TRUE(first->closedWithin(std::chrono::seconds(10)));
    EXPECT_TRUE(second->closedWithin(std::chrono::seconds(10)));
    ASSERT_TRUE(later->send(std::string(20 * 1024, 'x')));
    EXPECT_EQ(answered(*later), "20480");
}

// A body that keeps coming, however slowly, is read: 4 KiB every one and a half seconds, six
// seconds in all, with no pause as long as the one that closes a body that stopped.
TEST_F(LargeBodies, ABodyThatKeepsComingSlowlyIsRead) {
    auto slow = upload(20 * 1024, 4 * 1024);
    readSoFar();
    for (int piece = 1; piece < 5; ++piece) {
        env.clock().advance(1.5);
        ASSERT_TRUE(slow->send(std::string(4 * 1024, 'x')));
        readSoFar();
    }
    EXPECT_EQ(answered(*slow), "20480");
}

// The head's deadline and a stopped body's pause follow the time that passes, never the wall
// clock: set back an hour, it holds neither (each closes once its own time has passed); set
// forward an hour, it ends neither early (both come whole afterwards and are answered).
TEST_F(LargeBodies, DeadlinesFollowTheTimeThatPassesNotTheWallClock) {
    const auto seconds = [](milliseconds m) { return std::chrono::duration<double>(m).count(); };
    for (const double step : {-3600.0, 3600.0}) {
        SCOPED_TRACE(step < 0 ? "the wall clock set back an hour" : "the wall clock set forward an hour");
        RawConnection head(port);
        ASSERT_TRUE(head.send("GET /state HTTP/1.1\r\nHost: ok\r\n"));
        auto body = upload(20 * 1024, 10 * 1024);
        readSoFar();
        env.clock().stepWallClock(step);
        readSoFar();  // the connections look at their deadlines
        if (step > 0) {
            ASSERT_TRUE(body->send(std::string(10 * 1024, 'x')));
            EXPECT_EQ(answered(*body), "20480");
            ASSERT_TRUE(head.send("\r\n"));
            EXPECT_EQ(answered(head), "0");
            continue;
        }
        env.clock().advance(seconds(limits.bodyPause));
        readSoFar();
        EXPECT_TRUE(body->closedWithin(std::chrono::seconds(10))) << "the stopped body outlived its pause";
        env.clock().advance(seconds(limits.headDeadline - limits.bodyPause));
        readSoFar();
        EXPECT_TRUE(head.closedWithin(std::chrono::seconds(10))) << "the head outlived its deadline";
    }
}

// Bodies that hold the budget while they trickle in (a byte every 1.9 s, within the pause) give
// way to a picture that comes whole, however many of them there are and though they all began
// before it: two that hold 20 KiB each, or ten that hold 4 KiB each. No more of them give way
// than the picture needs, and those that stay are read whole once the rest of them comes.
TEST_F(LargeBodies, TricklingBodiesGiveWayToAPictureThatComesWhole) {
    struct Case {
        const char* what;
        int count;
        std::size_t size;
    };
    const std::size_t picture = 20 * 1024;
    for (const Case& c : {Case{"two of 20 KiB", 2, 20 * 1024}, Case{"ten of 4 KiB", 10, 4 * 1024}}) {
        SCOPED_TRACE(c.what);
        // Connections of its own: those of the case before give their room back only once their
        // workers are done with them.
        start();
        std::vector<std::unique_ptr<RawConnection>> trickling;
        for (int i = 0; i < c.count; ++i) trickling.push_back(upload(c.size, c.size - 40));
        readSoFar();
        for (int round = 0; round < 2; ++round) {
            env.clock().advance(1.9);
            for (auto& t : trickling) ASSERT_TRUE(t->send("x"));
            readSoFar();
        }
        auto whole = upload(picture, picture);
        EXPECT_EQ(answered(*whole), std::to_string(picture));
        std::size_t gaveWay = 0;
        for (auto& t : trickling) {
            ASSERT_TRUE(t->send(std::string(38, 'x')));
            const std::string reply = answered(*t);
            if (reply == "HTTP/1.1 503 Service Unavailable") ++gaveWay;
            else EXPECT_EQ(reply, std::to_string(c.size));
        }
        EXPECT_EQ(gaveWay, (picture + c.size - 1) / c.size) << "as many as the picture needed room from";
    }
}

// When the room a body needs is taken and the bodies came alike (here all at the same moment of
// the test's clock), the bodies that began after it give theirs up, the newest first: of three
// that hold 38 KiB of the 40, the oldest grows by 12 KiB, the newest is refused and the one
// between keeps its room and is read whole later.
TEST_F(LargeBodies, OfBodiesThatCameAlikeTheNewestGivesWay) {
    auto oldest = upload(20 * 1024, 8 * 1024, "Connection: close\r\n");
    auto between = upload(30 * 1024, 15 * 1024);
    auto newest = upload(30 * 1024, 15 * 1024);
    readSoFar();
    ASSERT_TRUE(oldest->send(std::string(12 * 1024, 'x')));
    EXPECT_EQ(statusOf(replyTo(*newest)), 503);
    EXPECT_EQ(answered(*oldest), "20480");
    EXPECT_EQ(between->readUntil("HTTP", std::chrono::milliseconds(1)), "") << "the older body was refused";
    // The oldest connection closes after its reply, once its room is given back.
    EXPECT_TRUE(oldest->closedWithin(std::chrono::seconds(10)));
    ASSERT_TRUE(between->send(std::string(15 * 1024, 'x')));
    EXPECT_EQ(answered(*between), "30720");
}

// A head that comes a byte at a time (a line's CR and LF in separate reads among them) is read
// as the same head that came at once, and its body after it; a head over the limit is refused.
TEST(PageRequestReading, AHeadThatComesInPiecesIsReadAsWhole) {
    using platform::display::PageRequest;
    using platform::display::PageRequestReader;
    using Outcome = PageRequestReader::Outcome;
    const PageRequestReader::BodyLimit limit = [](const PageRequest& r) { return r.path == "/input/type" ? 64u : 0u; };
    const std::string head = "POST /input/type?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8700\r\ncontent-length:  12 \r\n"
                             "X-Empty:\r\nConnection: keep-alive, close\r\n\r\n";
    const std::string body = "{\"text\":\"a\"}";
    PageRequestReader reader(16 * 1024, limit);
    std::string held;  // what came and the reader has not taken
    std::size_t taken = 0;
    for (std::size_t n = 0; n + 1 < head.size(); ++n) {
        held += head[n];
        ASSERT_EQ(reader.read(held, taken), Outcome::Incomplete) << "after " << n + 1 << " bytes";
        held.erase(0, taken);
    }
    // The head's last byte comes with the body and the start of the next request.
    held += head.back() + body + "GET /state";
    ASSERT_EQ(reader.read(held, taken), Outcome::HeadRead) << reader.why();
    held.erase(0, taken);
    EXPECT_EQ(held, body + "GET /state") << "the head's reading took none of the body";
    EXPECT_EQ(reader.declaredBodyBytes(), 12u);
    ASSERT_EQ(reader.read(held, taken), Outcome::Complete) << reader.why();
    EXPECT_EQ(held.substr(taken), "GET /state");
    const PageRequest& r = reader.request();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/input/type?x=1");
    EXPECT_EQ(r.path, "/input/type");
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.field("HOST"), "127.0.0.1:8700");
    EXPECT_EQ(r.field("x-empty"), "");
    EXPECT_FALSE(r.keepAlive);

    // A head as long as the limit is read; one byte over it is refused, whether it came whole
    // or in pieces.
    for (const std::size_t piece : {head.size(), std::size_t{1}}) {
        for (const auto& [maxHead, expected] :
             {std::pair{head.size(), Outcome::HeadRead}, std::pair{head.size() - 1, Outcome::HeadTooLarge}}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece) + ", limit " + std::to_string(maxHead));
            PageRequestReader bounded(maxHead, limit);
            held.clear();
            Outcome outcome = Outcome::Incomplete;
            for (std::size_t at = 0; at < head.size() && outcome == Outcome::Incomplete; at += piece) {
                held += head.substr(at, piece);
                outcome = bounded.read(held, taken);
                held.erase(0, taken);
            }
            EXPECT_EQ(outcome, expected) << bounded.why();
        }
    }
    // A head that does not end is refused as soon as it reaches the limit, also when its request
    // line came (and was taken) on its own.
    PageRequestReader bounded(64, limit);
    held = "GET /state HTTP/1.1\r\nX-Note: ";
    ASSERT_EQ(bounded.read(held, taken), Outcome::Incomplete);
    std::size_t given = held.size();
    held.erase(0, taken);
    Outcome outcome = Outcome::Incomplete;
    while (outcome == Outcome::Incomplete && given < 1000) {
        held += 'a';
        ++given;
        outcome = bounded.read(held, taken);
        held.erase(0, taken);
    }
    EXPECT_EQ(outcome, Outcome::HeadTooLarge);
    EXPECT_EQ(given, 64u);
}

// The reader decides by the bytes alone, never by how they were cut: each head gets the same
// outcome whole or in pieces of any size, and a head refused is refused at the byte that decides
// it (before it, more bytes are wanted), not when the head's end or a deadline comes.
TEST(PageRequestReading, OneReadingWhateverTheSplit) {
    using platform::display::PageRequest;
    using platform::display::PageRequestReader;
    using Outcome = PageRequestReader::Outcome;
    const PageRequestReader::BodyLimit limit = [](const PageRequest& r) { return r.method == "POST" ? 64u : 0u; };
    const std::size_t maxHead = 256;
    const std::string host = "Host: 127.0.0.1:8700\r\n";
    const std::string post = "POST /input/tap HTTP/1.1\r\n" + host;
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t decidedBy;  // the bytes that decide it
        Outcome outcome;
    };
    const std::string bareLineFeed = "GET /state HTTP/1.1\n" + host + "\r\n";
    const std::string bareLineFeedLater = "GET /state HTTP/1.1\r\nHost: 127.0.0.1:8700\n\n";
    const std::string bareReturn = "GET /state HTTP/1.1\r\n" + host + "X-Note: a\rb\r\n\r\n";
    const std::string control = "GET /state HTTP/1.1\r\n" + host + "X-Note: a" + std::string(1, '\0') + "b\r\n\r\n";
    const std::string folded = "GET /state HTTP/1.1\r\n" + host + "X-Note: a\r\n\tb\r\n\r\n";
    const std::string foldedFirst = "GET /state HTTP/1.1\r\n b: c\r\n" + host + "\r\n";
    const std::string foldedOverLimit = "GET /state HTTP/1.1\r\n" + host + "X-Note: a\r\n " + std::string(maxHead, 'b') + "\r\n\r\n";
    const std::string overLimit = "GET /state HTTP/1.1\r\n" + host + "X-Note: " + std::string(maxHead, 'b') + "\r\n\r\n";
    const std::string expect = post + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n{}";
    const std::string expectLast = post + "Content-Length: 2\r\nExpect: 100-continue\r\n\r\n{}";
    const std::string twoBlanks = "GET  /state HTTP/1.1\r\n" + host + "\r\n";
    const std::string shortVersion = "GET /state HTTP\r\n" + host + "\r\n";
    const std::string signedLength = post + "Content-Length: +2\r\n\r\n{}";
    const std::string twoLengths = post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}";
    const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n";
    const std::string tooLong = post + "Content-Length: 65\r\n\r\n";
    const std::string framed = post + "Content-Length: 2\r\n\r\n{}";
    const std::string headOnly = "GET /state HTTP/1.1\r\n" + host + "\r\n";
    const Case cases[] = {
        {"a bare line feed ending the request line", bareLineFeed, bareLineFeed.find('\n') + 1, Outcome::Malformed},
        {"a bare line feed ending a field", bareLineFeedLater, bareLineFeedLater.find("8700\n") + 5, Outcome::Malformed},
        {"a carriage return that ends no line", bareReturn, bareReturn.find("\rb") + 2, Outcome::Malformed},
        {"a NUL in a value", control, control.find('\0') + 1, Outcome::Malformed},
        {"a field folded with a tab", folded, folded.find("\r\n\t") + 3, Outcome::Malformed},
        {"a first field that begins with a blank", foldedFirst, foldedFirst.find("\r\n ") + 3, Outcome::Malformed},
        {"a fold in a head over the limit", foldedOverLimit, foldedOverLimit.find("a\r\n ") + 4, Outcome::Malformed},
        {"a head over the limit", overLimit, maxHead, Outcome::HeadTooLarge},
        // A field's line is read once the next line's first byte shows that it is not folded;
        // the request line once it ends.
        {"an Expect", expect, expect.find("Content-Length") + 1, Outcome::ExpectationFailed},
        {"an Expect as the last field", expectLast, expectLast.find("\r\n\r\n") + 3, Outcome::ExpectationFailed},
        {"two blanks in the request line", twoBlanks, twoBlanks.find("\r\n") + 2, Outcome::Malformed},
        {"a version cut short", shortVersion, shortVersion.find("\r\n") + 2, Outcome::Malformed},
        {"a signed length", signedLength, signedLength.find("\r\n\r\n") + 3, Outcome::Malformed},
        {"the length twice", twoLengths, twoLengths.find("\r\n\r\n") + 3, Outcome::Malformed},
        {"a chunked body", chunked, chunked.find("\r\n\r\n") + 3, Outcome::Malformed},
        // The body's length is known, and weighed, when the head has ended.
        {"a body larger than the route takes", tooLong, tooLong.size(), Outcome::BodyTooLarge},
        {"a head that can be framed, with its body", framed, framed.size() - 2, Outcome::HeadRead},
        {"a head alone", headOnly, headOnly.size(), Outcome::Complete},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
            SCOPED_TRACE(std::string(c.what) + ", in pieces of " + std::to_string(piece));
            PageRequestReader reader(maxHead, limit);
            std::string held;  // what came and the reader has not taken
            std::size_t given = 0, taken = 0;
            Outcome outcome = Outcome::Incomplete;
            while (outcome == Outcome::Incomplete && given < c.bytes.size()) {
                held += c.bytes.substr(given, piece);
                given = std::min(given + piece, c.bytes.size());
                outcome = reader.read(held, taken);
                held.erase(0, taken);
            }
            EXPECT_EQ(outcome, c.outcome) << reader.why();
            // Decided by the piece that brought the deciding byte.
            EXPECT_GE(given, c.decidedBy);
            EXPECT_LT(given - std::min(given, piece), c.decidedBy);
        }
    }
}

// A reply's head frames it: the body's length, and "Connection: close" exactly when the
// connection ends with it; an event stream's head announces chunks, and its chunks frame their
// data.
TEST(PageReplyWriting, TheHeadFramesTheReply) {
    using platform::display::PageReply;
    PageReply refusal = PageReply::error(503, "busy \"now\"");
    refusal.keepAlive = false;
    refusal.fields.emplace_back("Retry-After", "1");
    const std::string body = R"({"error":"busy \"now\""})";
    const std::string bytes = refusal.bytes();
    const std::string head = bytes.substr(0, bytes.find("\r\n\r\n") + 2);
    EXPECT_EQ(head.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << head;
    const std::string fields[] = {"Content-Type: application/json", "Content-Length: " + std::to_string(body.size()),
                                  "Connection: close", "Retry-After: 1"};
    for (const std::string& field : fields)
        EXPECT_NE(head.find("\r\n" + field + "\r\n"), std::string::npos) << field << " in " << head;
    EXPECT_EQ(bytes.substr(head.size() + 2), body);

    const std::string kept = PageReply{200, "text/css", "p{}"}.bytes();
    EXPECT_EQ(kept.find("Connection"), std::string::npos) << kept;
    EXPECT_NE(kept.find("\r\nContent-Length: 3\r\n\r\np{}"), std::string::npos) << kept;

    PageReply stream;
    stream.contentType = "text/event-stream";
    stream.keepAlive = false;
    const std::string streamHead = stream.chunkedHead();
    EXPECT_NE(streamHead.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos) << streamHead;
    EXPECT_EQ(streamHead.find("Content-Length"), std::string::npos) << streamHead;
    EXPECT_EQ(streamHead.substr(streamHead.size() - 4), "\r\n\r\n");
    EXPECT_EQ(PageReply::chunk("event: state\n\n"), "e\r\nevent: state\n\n\r\n");
    EXPECT_EQ(PageReply::lastChunk(), "0\r\n\r\n");
}

}  // namespace
