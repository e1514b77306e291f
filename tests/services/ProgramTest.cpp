#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "support/TestEnvironment.h"

namespace {

class ProgramTest : public orvella::testing::FreshTest {};

// Starts the program with a pipe on its standard output and reads lines until it says where it
// listens.
TEST_F(ProgramTest, RunsPrintsItsURLCreatesRequestsAndStopsOnSigterm) {
    orvella::testing::TempDir dir;
    std::string config = dir.path() + "/config.json";
    std::ofstream(config) << R"({"sdk": {"client_secret": "s3"},
        "remote_auth": {"users": [{"user_id": "carol", "auth_type": "SMS_OTP"}]}})";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(REMOTE_AUTH_SERVICE_PROGRAM, "remote-auth-service", "--port", "0", "--data", (dir.path() + "/data").c_str(),
                "--config", config.c_str(), "--request", "carol:Sign <b>contract</b>:SHA384", "--version", "6.2",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    FILE* out = ::fdopen(fds[0], "r");
    std::string url, all;
    char line[512];
    while (url.empty() && std::fgets(line, sizeof line, out)) {
        all += line;
        std::string l(line);
        auto at = l.find("listening on ");
        if (at != std::string::npos) url = l.substr(at + 13, l.find_last_not_of("\r\n") - at - 12);
    }
    ASSERT_FALSE(url.empty()) << all;
    EXPECT_NE(all.find("pending request 1001 for carol"), std::string::npos);
    EXPECT_EQ(url.rfind("https://127.0.0.1:", 0), 0u);
    EXPECT_EQ(url.substr(url.size() - 17), "/klnx/service/plq");

    // The PKI it generated in the data directory serves the connection.
    platform::foundation::Settings::shared().set("net.ca_file", dir.path() + "/data/pki/root-ca.pem");
    platform::net::HTTPRequest request;
    request.method = "POST";
    request.url = url + "/v1/authenticate";
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    std::string body = "client_id=Xkikyd-Lmiupw&client_secret=s3&grant_type=client_credentials";
    request.body.assign(body.begin(), body.end());
    std::optional<platform::net::HTTPResponse> reply;
    platform::net::HTTPClient::shared().send(request, [&](const platform::net::HTTPResponse& r) { reply = r; });
    ASSERT_TRUE(env.pump([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->statusCode, 200);
    EXPECT_NE(reply->bodyText().find("access_token"), std::string::npos);

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string rest;
    while (std::fgets(line, sizeof line, out)) rest += line;
    std::fclose(out);
    EXPECT_EQ(rest.find("s3"), std::string::npos);  // no secret on the output
    EXPECT_EQ(all.find("s3"), std::string::npos);
}

TEST_F(ProgramTest, RefusesMissingArguments) {
    std::string output;
    EXPECT_EQ(orvella::testing::runCommand(std::string(REMOTE_AUTH_SERVICE_PROGRAM) + " --port 0", &output), 2);
    EXPECT_NE(output.find("usage"), std::string::npos);
}

}  // namespace
