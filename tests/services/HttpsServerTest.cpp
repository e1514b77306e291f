// The services' HTTPS server on its own, with an application of the test's: how it frames what
// clients send and how long it waits for a client that takes its reply slowly.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "platform/foundation/OpenSSLHandles.h"
#include "ServiceFixture.h"
#include "services/common/HttpsServer.h"
#include "services/pki/TestPki.h"
#include "support/TestEnvironment.h"

namespace services_test {
namespace {

using services::common::HttpCall;
using services::common::HttpReply;
using services::common::HttpsServer;
using services::common::ServerLimits;
using Clock = std::chrono::steady_clock;

// One PKI for every case here: making its keys takes a while.
class HttpsServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pkiDir_ = new orvella::testing::TempDir();
        auto files = services::pki::TestPki::generate(pkiDir_->path());
        ASSERT_TRUE(files);
        pki_ = new services::pki::PkiFiles(*files);
    }
    static void TearDownTestSuite() {
        delete pki_;
        delete pkiDir_;
        pki_ = nullptr;
        pkiDir_ = nullptr;
    }

    // Starts a server with these limits whose application answers every request with a body of
    // `replyBytes` bytes ("x" repeated) and counts the requests it saw.
    void start(ServerLimits limits, std::size_t replyBytes = 2) {
        server_ = std::make_unique<HttpsServer>(
            limits,
            [this, replyBytes](const std::shared_ptr<HttpCall>&) {
                ++served_;
                HttpReply r = HttpReply::withStatus(200);
                r.body.assign(replyBytes, 'x');
                return r;
            },
            [](int status, const std::string&, const std::string&) { return HttpReply::withStatus(status); });
        std::string error;
        ASSERT_TRUE(server_->start("127.0.0.1", 0, pki_->serverChain, pki_->serverKey, &error)) << error;
    }
    void TearDown() override {
        if (server_) server_->stop();
    }

    // A TLS client on its own socket; `receiveBuffer` (bytes, 0: the system's) is set before it
    // connects, so that the server meets a client that takes little at a time.
    struct Client {
        int fd = -1;
        platform::ossl::SslCtx ctx;
        platform::ossl::Ssl ssl;
        ~Client() {
            ssl.reset();
            if (fd >= 0) ::close(fd);
        }
        bool send(const std::string& data) const {
            return SSL_write(ssl.get(), data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
        }
        // Bytes read (at most `most`), 0 at the end of the stream, -1 on a failure or time-out.
        int read(char* into, int most) const { return SSL_read(ssl.get(), into, most); }
        // Whole replies (head and a body of its Content-Length) until `count` came, or until the
        // connection ended when `ended` is given: whether it ended (not failed or timed out).
        std::vector<std::string> readReplies(std::size_t count, bool* ended = nullptr) const {
            return services_test::readReplies(ssl.get(), count, ended);
        }
    };
    std::unique_ptr<Client> connect(int receiveBuffer = 0) const {
        auto c = std::make_unique<Client>();
        c->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(c->fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        timeval tv{5, 0};
        ::setsockopt(c->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(server_->port()));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(c->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return nullptr;
        c->ctx.reset(SSL_CTX_new(TLS_client_method()));
        SSL_CTX_load_verify_locations(c->ctx.get(), pki_->rootCertificate.c_str(), nullptr);
        SSL_CTX_set_verify(c->ctx.get(), SSL_VERIFY_PEER, nullptr);
        c->ssl.reset(SSL_new(c->ctx.get()));
        SSL_set_fd(c->ssl.get(), c->fd);
        if (SSL_connect(c->ssl.get()) != 1) return nullptr;
        return c;
    }

    static inline orvella::testing::TempDir* pkiDir_ = nullptr;
    static inline services::pki::PkiFiles* pki_ = nullptr;
    std::unique_ptr<HttpsServer> server_;
    std::atomic<int> served_{0};
};

// A request whose transfer coding is anything but chunked alone cannot be framed: its body's end
// is unknown, and read as no body its bytes would pass for the next request. It is answered 400
// and the connection ends; the application never sees it. Chunked alone is read as usual.
TEST_F(HttpsServerTest, TransferCodingsOtherThanChunkedAloneAreRefused) {
    start(ServerLimits{});
    const std::string next = "GET /next HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    auto post = [&](const std::string& fields) {
        return "POST /p HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n5\r\nhello\r\n0\r\n\r\n" + next;
    };
    struct Case {
        const char* name;
        std::string request;
        std::vector<std::string> statuses;  // the status lines, in order
        int served;                         // requests the application saw
    };
    const Case cases[] = {
        {"an unknown coding", post("Transfer-Encoding: xchunked\r\n"), {"HTTP/1.1 400"}, 0},
        {"chunked, then another", post("Transfer-Encoding: chunked, identity\r\n"), {"HTTP/1.1 400"}, 0},
        {"another, then chunked", post("Transfer-Encoding: gzip, chunked\r\n"), {"HTTP/1.1 400"}, 0},
        {"identity", post("Transfer-Encoding: identity\r\n"), {"HTTP/1.1 400"}, 0},
        {"chunked in two fields", post("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"), {"HTTP/1.1 400"}, 0},
        {"an unknown coding and a length", post("Transfer-Encoding: xchunked\r\nContent-Length: 15\r\n"), {"HTTP/1.1 400"}, 0},
        {"chunked alone", post("Transfer-Encoding: Chunked\r\n"), {"HTTP/1.1 200", "HTTP/1.1 200"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        served_ = 0;
        auto client = connect();
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->send(c.request));
        const bool refused = c.served == 0;
        bool ended = false;
        const std::vector<std::string> replies = client->readReplies(c.statuses.size(), refused ? &ended : nullptr);
        std::vector<std::string> statuses;
        for (const std::string& r : replies) statuses.push_back(r.substr(0, 12));
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(served_, c.served);
        if (refused) {
            EXPECT_TRUE(ended) << "more came after the refusal, or the connection stayed open";
            ASSERT_FALSE(replies.empty());
            EXPECT_NE(replies.back().find("\r\nConnection: close\r\n"), std::string::npos) << replies.back();
        }
    }
}

// A client that takes its replies a little at a time (4 KB every 100 ms), steadily, has the write
// time-out for everything it leaves untaken, not for each wait: one large reply, and as many
// small ones as it asks for at once, end by then, with the connection, and no worker is kept.
TEST_F(HttpsServerTest, RepliesTakenSlowlyEndAtTheirWriteDeadline) {
    struct Case {
        const char* name;
        std::size_t replyBytes;
        int requests;  // sent at once
    };
    const Case cases[] = {
        {"one reply of 8 MB", 8 << 20, 1},
        {"2,000 replies of 2 KB", 2000, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerLimits limits;
        limits.writeTimeout = 0.5;
        start(limits, c.replyBytes);
        auto client = connect(4096);
        ASSERT_TRUE(client);
        std::string requests;
        for (int i = 0; i < c.requests; ++i) requests += "GET /r HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ASSERT_TRUE(client->send(requests));
        // Until the server has ended the connection: its buffers, then the time-out, at most.
        const auto started = Clock::now();
        char buffer[4096];
        while (server_->connections().open > 0 && Clock::now() - started < std::chrono::seconds(8)) {
            client->read(buffer, sizeof buffer);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const double took = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_EQ(server_->connections().open, 0u) << "still writing after " << took << " s";
        EXPECT_LT(took, 5) << "a ceiling against a deadline per wait only";
        server_->stop();
    }
}

}  // namespace
}  // namespace services_test
