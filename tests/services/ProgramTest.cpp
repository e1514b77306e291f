#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "services/common/LineWriter.h"
#include "services/pki/TestPki.h"
#include "support/FileSystemFaults.h"
#include "support/TestEnvironment.h"

namespace {

using nlohmann::json;

// The service program started with a pipe on its standard output and error, read until it says
// where it listens. Stopped with SIGTERM.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& arguments) : RunningProgram(REMOTE_AUTH_SERVICE_PROGRAM, arguments) {}
    RunningProgram(const char* program, const std::vector<std::string>& arguments) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::dup2(fds[1], STDERR_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            std::vector<char*> argv{const_cast<char*>(program)};
            for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
        char line[512];
        while (url_.empty() && std::fgets(line, sizeof line, out_)) {
            output_ += line;
            std::string l(line);
            auto at = l.find("listening on ");
            if (at != std::string::npos) url_ = l.substr(at + 13, l.find_last_not_of("\r\n") - at - 12);
        }
    }
    ~RunningProgram() {
        if (pid_ > 0 && !stopped_) stop();
        if (out_) std::fclose(out_);
    }

    const std::string& url() const { return url_; }
    pid_t pid() const { return pid_; }
    // What it wrote so far (all of it after stop()).
    const std::string& output() const { return output_; }

    // SIGTERM, then its exit status (-1 when it did not exit normally).
    int stop() {
        stopped_ = true;
        ::kill(pid_, SIGTERM);
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status)) return -1;
        char line[512];
        while (out_ && std::fgets(line, sizeof line, out_)) output_ += line;
        return WEXITSTATUS(status);
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    std::string url_, output_;
    bool stopped_ = false;
};

class ProgramTest : public orvella::testing::FreshTest {
protected:
    struct Reply {
        long status = 0;
        json body;
    };
    Reply send(const std::string& method, const std::string& url, const std::string& body = {},
               const std::map<std::string, std::string>& headers = {}) {
        platform::net::HTTPRequest request;
        request.method = method;
        request.url = url;
        for (const auto& [k, v] : headers) request.headers.set(k, v);
        request.body.assign(body.begin(), body.end());
        std::optional<platform::net::HTTPResponse> reply;
        platform::net::HTTPClient::shared().send(request, [&](const platform::net::HTTPResponse& r) { reply = r; });
        env.pump([&] { return reply.has_value(); });
        Reply out;
        if (!reply) return out;
        out.status = reply->statusCode;
        out.body = json::parse(reply->bodyText(), nullptr, false);
        return out;
    }
};

// Lines from many threads reach the descriptor whole, each thread's in its order: those added
// before flush() by then, the rest by the writer's end.
TEST(LineWriterTest, KeepsEveryLineWholeAndInOrder) {
    orvella::testing::FreshEnvironment env;
    const std::string path = env.dataDirectory() + "/lines.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto read = [&] {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    };
    constexpr int kThreads = 8, kLines = 500;
    {
        services::common::LineWriter writer(fd);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i) writer.add(std::to_string(t) + " " + std::to_string(i));
            });
        for (auto& t : threads) t.join();
        writer.flush();
        EXPECT_EQ(read().size(), static_cast<std::size_t>(kThreads * kLines));
        writer.add("last");
    }
    ::close(fd);
    const auto lines = read();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines + 1));
    EXPECT_EQ(lines.back(), "last");
    std::vector<int> next(kThreads, 0);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        int t = -1, n = -1;
        fields >> t >> n;
        ASSERT_TRUE(t >= 0 && t < kThreads) << lines[i];
        EXPECT_EQ(n, next[t]++) << lines[i];
    }
}

// A line added after another one was added is written after it, whichever threads added them:
// the threads take turns, each adding the next line of one count; short-lived threads add theirs
// after, one at a time, and their lines are written too although the threads are gone.
TEST(LineWriterTest, KeepsTheOrderOfLinesAcrossThreads) {
    orvella::testing::FreshEnvironment env;
    const std::string path = env.dataDirectory() + "/turns.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    constexpr int kThreads = 4, kTurns = 2000, kShortLived = 50;
    {
        services::common::LineWriter writer(fd);
        std::mutex mutex;
        std::condition_variable turned;
        int turn = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                std::unique_lock lock(mutex);
                for (;;) {
                    turned.wait(lock, [&] { return turn >= kTurns || turn % kThreads == t; });
                    if (turn >= kTurns) return;
                    writer.add("turn " + std::to_string(turn));
                    ++turn;
                    turned.notify_all();
                }
            });
        for (auto& t : threads) t.join();
        for (int i = 0; i < kShortLived; ++i) std::thread([&, i] { writer.add("short " + std::to_string(i)); }).join();
        writer.flush();
    }
    ::close(fd);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kTurns + kShortLived));
    for (int i = 0; i < kTurns; ++i) ASSERT_EQ(lines[static_cast<std::size_t>(i)], "turn " + std::to_string(i));
    for (int i = 0; i < kShortLived; ++i)
        ASSERT_EQ(lines[static_cast<std::size_t>(kTurns + i)], "short " + std::to_string(i));
}

// Threads that end while the writer takes their lines: a batch of threads adds a line each, then
// many threads that stay add theirs (so that a round, which takes every buffer in turn, takes a
// while), then the batch adds its last lines and ends at once, as the writer's round runs. Every
// line is written once, each thread's in its order; the writer lets an ended thread's buffer go
// only with its last lines taken (ThreadSanitizer checks that hand-over).
TEST(LineWriterTest, WritesTheLinesOfThreadsThatEndWhileItWrites) {
    orvella::testing::FreshEnvironment env;
    constexpr int kTimes = 2, kEnding = 64, kStaying = 100, kLast = 3;
    for (int time = 0; time < kTimes; ++time) {
        const std::string path = env.dataDirectory() + "/ended-" + std::to_string(time) + ".txt";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        {
            services::common::LineWriter writer(fd);
            std::mutex mutex;
            std::condition_variable changed;
            int added = 0;
            bool endNow = false, stayingGo = false;
            auto waitFor = [&](const std::function<bool()>& condition) {
                std::unique_lock lock(mutex);
                changed.wait(lock, condition);
            };
            auto tell = [&](const std::function<void()>& change) {
                {
                    std::lock_guard lock(mutex);
                    change();
                }
                changed.notify_all();
            };
            std::vector<std::thread> threads;
            for (int t = 0; t < kEnding + kStaying; ++t)
                threads.emplace_back([&, t] {
                    if (t >= kEnding) waitFor([&] { return added >= kEnding; });  // their buffers after
                    writer.add(std::to_string(t) + " 0");
                    tell([&] { ++added; });
                    if (t >= kEnding) {
                        waitFor([&] { return stayingGo; });
                        return;
                    }
                    waitFor([&] { return endNow; });
                    for (int i = 1; i <= kLast; ++i) writer.add(std::to_string(t) + " " + std::to_string(i));
                });
            waitFor([&] { return added == kEnding + kStaying; });
            writer.flush();
            tell([&] { endNow = true; });
            for (int t = 0; t < kEnding; ++t) threads[static_cast<std::size_t>(t)].join();
            tell([&] { stayingGo = true; });
            for (auto& t : threads)
                if (t.joinable()) t.join();
            writer.flush();
        }
        ::close(fd);
        std::ifstream in(path);
        std::vector<int> next(kEnding + kStaying, 0);
        std::size_t count = 0;
        for (std::string l; std::getline(in, l); ++count) {
            std::istringstream fields(l);
            int id = -1, n = -1;
            fields >> id >> n;
            ASSERT_TRUE(id >= 0 && id < kEnding + kStaying) << l;
            ASSERT_EQ(n, next[static_cast<std::size_t>(id)]++) << l;
        }
        EXPECT_EQ(count, static_cast<std::size_t>(kEnding * (1 + kLast) + kStaying));
    }
}

TEST_F(ProgramTest, RunsPrintsItsURLCreatesRequestsAndStopsOnSigterm) {
    orvella::testing::TempDir dir;
    std::string config = dir.path() + "/config.json";
    std::ofstream(config) << R"({"sdk": {"client_secret": "s3"},
        "remote_auth": {"users": [{"user_id": "carol", "auth_type": "SMS_OTP"}]}})";
    const std::string ready = dir.path() + "/ready";
    RunningProgram program({"--port", "0", "--data", dir.path() + "/data", "--config", config, "--request",
                            "carol:Sign <b>contract</b>:SHA384", "--version", "6.2", "--ready", ready});
    const std::string& url = program.url();
    ASSERT_FALSE(url.empty()) << program.output();
    EXPECT_NE(program.output().find("pending request 1001 for carol"), std::string::npos);
    EXPECT_EQ(url.rfind("https://127.0.0.1:", 0), 0u);
    EXPECT_EQ(url.substr(url.size() - 17), "/klnx/service/plq");

    // The PKI it generated in the data directory serves the connection.
    platform::foundation::Settings::shared().set("net.ca_file", dir.path() + "/data/pki/root-ca.pem");
    Reply reply = send("POST", url + "/v1/authenticate", "client_id=Xkikyd-Lmiupw&client_secret=s3&grant_type=client_credentials",
                       {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.contains("access_token"));

    EXPECT_EQ(program.stop(), 0);
    EXPECT_EQ(program.output().find("s3"), std::string::npos);  // no secret on the output
    // The ready file names this process and the port it listened on.
    std::ifstream readyFile(ready);
    pid_t readyPid = 0;
    int readyPort = 0;
    ASSERT_TRUE(readyFile >> readyPid >> readyPort);
    EXPECT_EQ(readyPid, program.pid());
    EXPECT_EQ(url.find("127.0.0.1:" + std::to_string(readyPort) + "/"), 8u);
}

TEST_F(ProgramTest, RefusesMissingArguments) {
    std::string output;
    EXPECT_EQ(orvella::testing::runCommand(std::string(REMOTE_AUTH_SERVICE_PROGRAM) + " --port 0", &output), 2);
    EXPECT_NE(output.find("usage"), std::string::npos);
}

// A value the programs cannot use ends them at once with status 2 and a line that names the
// option and the value, above the usage; nothing is started. "--port x" once became port 0 and
// the program ran on a port of its own choosing (the `timeout` ends such a program).
TEST_F(ProgramTest, BadArgumentsEndTheProgramsWithStatusTwoAndSayWhich) {
    orvella::testing::TempDir dir;
    const std::string data = dir.path() + "/data";
    struct Case {
        const char* program;
        std::string arguments;
        std::string named;  // what the message must name
    };
    const Case cases[] = {
        {REMOTE_AUTH_SERVICE_PROGRAM, "--port x", "--port: expected a port number from 0 to 65535, got \"x\""},
        {REMOTE_AUTH_SERVICE_PROGRAM, "--port 70000", "--port: expected a port number from 0 to 65535, got \"70000\""},
        {REMOTE_AUTH_SERVICE_PROGRAM, "--delay about:soon", "--delay: expected ENDPOINT:SECONDS"},
        {REMOTE_AUTH_SERVICE_PROGRAM, "--delay nowhere:1", "--delay: expected ENDPOINT:SECONDS"},
        {REMOTE_AUTH_SERVICE_PROGRAM, "--request no-text", "--request: expected USER_ID:DISPLAY_TEXT"},
        {REMOTE_AUTH_SERVICE_PROGRAM, "--bogus", "--bogus"},
        {ACCOUNT_SERVICE_PROGRAM, "--port 8443x", "--port: expected a port number from 0 to 65535, got \"8443x\""},
        {ACCOUNT_SERVICE_PROGRAM, "--user :secret", "--user: expected NAME:PASSWORD[:first], got \":secret\""},
        {ACCOUNT_SERVICE_PROGRAM, "--pki", "--pki"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string output;
        EXPECT_EQ(orvella::testing::runCommand("timeout 20 " + std::string(c.program) + " --data '" + data + "' " + c.arguments,
                                               &output),
                  2);
        EXPECT_NE(output.find(c.named), std::string::npos) << output;
        EXPECT_NE(output.find("usage"), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(data));
    }
    // Without --data.
    std::string output;
    EXPECT_EQ(orvella::testing::runCommand(std::string(ACCOUNT_SERVICE_PROGRAM) + " --port 0", &output), 2);
    EXPECT_NE(output.find("--data"), std::string::npos) << output;
}

// A configuration the programs cannot use (from --config, or $ORVELLA_CONFIG without it) ends
// them at once with status 1 and one line naming the file and what is wrong, by a position or a
// member's path, never the text; they start nothing and leave the file as it is. A member of
// another kind than its reader takes once passed for its default without a word.
TEST_F(ProgramTest, AConfigurationThatCannotBeUsedEndsTheProgramsWithStatusOne) {
    const std::string secret = "s3cret-admin";
    struct Case {
        const char* what;
        std::string text;
        std::string says;  // what follows "<program>: <file>: "
    };
    const std::string sound = R"({"remote_auth": {"admin_secret": ")" + secret + R"("}, "account": {"admin_secret": ")" +
                              secret + R"("}})";
    const Case cases[] = {
        {"cut in half", sound.substr(0, sound.size() / 2),
         "is not JSON (parse error at byte " + std::to_string(sound.size() / 2 + 1) + ")"},
        {"random bytes", std::string("\x8f\x03{\xfe\x11\x9c\xd0") + secret, "is not JSON (parse error at byte 1)"},
        {"empty", "", "is empty"},
        {"a list", "[" + sound + "]", "is a list, not a JSON object"},
        {"the section a number", R"({"remote_auth": 8443, "account": 8444})", "@ is a whole number, not an object"},
        {"the port a text", R"({"remote_auth": {"port": "8443"}, "account": {"port": "8444"}})",
         "@.port is a text, not a whole number from 0 to 65535"},
        {"the users an object", R"({"remote_auth": {"users": {"user_id": "x"}}, "account": {"users": {"user_name": "x"}}})",
         "@.users is an object, not a list"},
        {"the admin secret a number", R"({"remote_auth": {"admin_secret": 8443}, "account": {"admin_secret": 8444}})",
         "@.admin_secret is a whole number, not a text"},
    };
    const struct Program {
        const char* path;
        const char* name;
        const char* section;
    } programs[] = {{REMOTE_AUTH_SERVICE_PROGRAM, "remote-auth-service", "remote_auth"},
                    {ACCOUNT_SERVICE_PROGRAM, "account-service", "account"}};
    for (const Program& program : programs) {
        for (const Case& c : cases) {
            for (const bool named : {true, false}) {
                SCOPED_TRACE(std::string(program.name) + ", " + c.what + (named ? ", --config" : ", $ORVELLA_CONFIG"));
                orvella::testing::TempDir dir;
                const std::string config = dir.path() + "/config.json";
                orvella::testing::writeFileBytes(config, c.text);
                std::string says = c.says;
                if (says[0] == '@') says.replace(0, 1, program.section);
                std::string output;
                const std::string command = (named ? "" : "ORVELLA_CONFIG='" + config + "' ") + "timeout 20 " + program.path +
                                            " --port 0 --data '" + dir.path() + "/data'" +
                                            (named ? " --config '" + config + "'" : "");
                EXPECT_EQ(orvella::testing::runCommand(command, &output), 1);
                EXPECT_EQ(output, std::string(program.name) + ": " + config + ": " + says + "\n");
                EXPECT_EQ(output.find(secret), std::string::npos);
                EXPECT_EQ(output.find("844"), std::string::npos) << "never a value";
                EXPECT_EQ(orvella::testing::snapshotFiles(dir.path(), {"config.json"})["config.json"].bytes, c.text);
                EXPECT_FALSE(std::filesystem::exists(dir.path() + "/data")) << "nothing was started";
            }
        }
    }
}

// Every member a service reads is checked for its kind and range before it starts, as the app
// checks its own: one line names the file, the member and the range (never the value), the program
// ends with status 1 and starts nothing. A port beyond 65535 was cut to 16 bits (99999 listened on
// 34463), a keep-alive time beyond an int's range wrapped round (3000000000 turned keep-alive off,
// 4294967297 made it 1 s), and counts of 10^12 to 10^15 were taken as they were.
TEST_F(ProgramTest, AMemberOutOfItsRangeEndsTheServiceWithStatusOneNamingTheRange) {
    struct Case {
        const char* program;
        const char* section;  // the program's section, with the member
        std::string says;     // what follows "<program>: <file>: "
    };
    const char* ra = REMOTE_AUTH_SERVICE_PROGRAM;
    const char* acc = ACCOUNT_SERVICE_PROGRAM;
    const Case cases[] = {
        {ra, R"({"port": 99999})", "remote_auth.port is out of range, not a whole number from 0 to 65535"},
        {ra, R"({"port": 85126})", "remote_auth.port is out of range, not a whole number from 0 to 65535"},
        {acc, R"({"port": -1})", "account.port is out of range, not a whole number from 0 to 65535"},
        {ra, R"({"keep_alive_timeout": 3000000000})",
         "remote_auth.keep_alive_timeout is out of range, not a whole number from 1 to 3600"},
        {ra, R"({"keep_alive_timeout": 4294967297})",
         "remote_auth.keep_alive_timeout is out of range, not a whole number from 1 to 3600"},
        {ra, R"({"max_connections": 1000000000000})", "remote_auth.max_connections is out of range, not a whole number from 1 to 4096"},
        {ra, R"({"max_body_bytes": 1000000000000000})",
         "remote_auth.max_body_bytes is out of range, not a whole number from 65536 to 67108864"},
        {ra, R"({"keep_alive_requests": 10000000000000})",
         "remote_auth.keep_alive_requests is out of range, not a whole number from 1 to 1000000"},
        {ra, R"({"listen_backlog": 100000000000000})", "remote_auth.listen_backlog is out of range, not a whole number from 1 to 65535"},
        {ra, R"({"recorded_requests": 1000000000000000})",
         "remote_auth.recorded_requests is out of range, not a whole number from 1 to 100000"},
        {ra, R"({"handshake_timeout": 0})", "remote_auth.handshake_timeout is out of range, not a number from 1 to 3600"},
        {ra, R"({"request_timeout": "10"})", "remote_auth.request_timeout is a text, not a number from 1 to 3600"},
        {ra, R"({"otp_lifetime": 1e300})", "remote_auth.otp_lifetime is out of range, not a number from 1 to 31536000"},
        {ra, R"({"max_push_polls": 0})", "remote_auth.max_push_polls is out of range, not a whole number from 1 to 4096"},
        {ra, R"({"max_push_token_length": 10})",
         "remote_auth.max_push_token_length is out of range, not a whole number from 64 to 4096"},
        {ra, R"({"attempt_limit": 2.5})", "remote_auth.attempt_limit is a number, not a whole number from 1 to 1000"},
        {ra, R"({"authentication_methods": "yes"})", "remote_auth.authentication_methods is a text, not a flag (true or false)"},
        {ra, R"({"users": [{"user_id": "u"}, {"user_id": "v", "device_key_size": "big"}]})",
         "remote_auth.users[1].device_key_size is a text that is no number, not a number from 1 to 16384 (or a text that is one)"},
        {ra, R"({"clients": [7]})", "remote_auth.clients[0] is a whole number, not an object"},
        {ra, R"({"admin_secret": null})", "remote_auth.admin_secret is null, not a text"},
        {acc, R"({"password_iterations": 100000000000})",
         "account.password_iterations is out of range, not a whole number from 1000 to 1000000"},
        {acc, R"({"max_password_attempts": 3000000000})",
         "account.max_password_attempts is out of range, not a whole number from 1 to 1000"},
        {acc, R"({"token_lifetime": -5})", "account.token_lifetime is out of range, not a number from 1 to 31536000"},
        {acc, R"({"users": [{"user_name": "u", "auth_changed": 2}]})",
         "account.users[0].auth_changed is out of range, not a whole number from 0 to 1"},
        // A member that no program reads, misspelt, is named by each program.
        {ra, R"({"keepalive_timeout": 5})", "remote_auth.keepalive_timeout is not read by any program"},
        {acc, R"({"users": [{"user_name": "u", "pasword": "p"}]})", "account.users[0].pasword is not read by any program"},
    };
    for (const Case& c : cases) {
        const std::string name = c.program == ra ? "remote-auth-service" : "account-service";
        const std::string sectionName = c.program == ra ? "remote_auth" : "account";
        SCOPED_TRACE(name + " " + c.section);
        orvella::testing::TempDir dir;
        const std::string config = dir.path() + "/config.json";
        const std::string text = "{\"" + sectionName + "\": " + c.section + "}";
        orvella::testing::writeFileBytes(config, text);
        std::string output;
        EXPECT_EQ(orvella::testing::runCommand("timeout 20 " + std::string(c.program) + " --data '" + dir.path() +
                                                   "/data' --config '" + config + "'",
                                               &output),
                  1);
        EXPECT_EQ(output, name + ": " + config + ": " + c.says + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/data")) << "nothing was started";
        EXPECT_EQ(orvella::testing::snapshotFiles(dir.path(), {"config.json"})["config.json"].bytes, text);
    }
}

// The services read the members of the app's sections and of each other's without a word, and the
// ends of their own ranges are in them: the configuration the run command generates, with each
// range's ends, starts both.
TEST_F(ProgramTest, TheEndsOfTheRangesAndTheOtherProgramsMembersPass) {
    orvella::testing::TempDir dir;
    const std::string config = dir.path() + "/config.json";
    orvella::testing::writeFileBytes(config, R"({
        "app": {"server_url": "https://127.0.0.1:8443/klnx/service/plq", "client_id": "h", "client_secret": "s"},
        "display": {"port": 0, "answer_delay": 0.5}, "device": {"screen_width": 375}, "notify": {"push_url": "https://x/push"},
        "remote_auth": {"port": 0, "max_connections": 4096, "keep_alive_timeout": 1, "max_body_bytes": 67108864,
                        "recorded_requests": 100000, "version": null, "users": [{"user_id": "u", "device_key_size": "256"}]},
        "account": {"port": 0, "host": "127.0.0.1:8444", "pins": [], "hotline": "1900", "password_iterations": 1000,
                    "users": [{"user_name": "u", "password": "p", "auth_changed": 0}]}})");
    for (const char* program : {REMOTE_AUTH_SERVICE_PROGRAM, ACCOUNT_SERVICE_PROGRAM}) {
        SCOPED_TRACE(program);
        RunningProgram running(program, {"--data", dir.path() + "/data", "--config", config});
        EXPECT_FALSE(running.url().empty()) << running.output();
        EXPECT_EQ(running.stop(), 0);
    }
}

// Under a file-size limit, with SIGXFSZ at its default as a shell leaves it, a service names the
// file it cannot write any more, once, with the cause, and goes on serving; SIGTERM ends it with
// status 0. It once died of the signal at its first line past the limit, without a word: codes
// from then on reached nobody, and the run command found the service gone.
TEST_F(ProgramTest, UnderAFileSizeLimitAServiceNamesTheFileItCannotWriteAndEndsCleanly) {
    orvella::testing::TempDir dir;
    const std::string data = dir.path() + "/data", config = dir.path() + "/config.json";
    ASSERT_EQ(orvella::testing::runCommand(std::string(ORVELLA_PKI_PROGRAM " ") + data + "/pki"), 0);
    orvella::testing::writeFileBytes(config, R"({"sdk": {"client_secret": "s3"}, "remote_auth": {"admin_secret": "a",
        "max_codes_per_window": 1000, "users": [{"user_id": "carol", "auth_type": "EMAIL_OTP", "email": "carol@example.com"}]}})");
    const std::string limited = "ulimit -f 1; exec '" REMOTE_AUTH_SERVICE_PROGRAM "' --data '" + data + "' --config '" + config + "'";

    // The log of sent messages: each enrolment sends a code, until the file is past 1 KiB.
    {
        RunningProgram program("/bin/sh", {"-c", limited});
        ASSERT_FALSE(program.url().empty()) << program.output();
        platform::foundation::Settings::shared().set("net.ca_file", data + "/pki/root-ca.pem");
        Reply client = send("POST", program.url() + "/v1/authenticate",
                            "grant_type=client_credentials&client_id=Xkikyd-Lmiupw&client_secret=s3",
                            {{"Content-Type", "application/x-www-form-urlencoded"}});
        ASSERT_EQ(client.status, 200);
        const std::map<std::string, std::string> bearer{{"Authorization", "Bearer " + client.body.value("access_token", "")},
                                                        {"Content-Type", "application/json"}};
        const std::string log = data + "/sent-messages.log";
        constexpr int kCodes = 20;  // some 1.6 KiB of lines
        for (int i = 0; i < kCodes; ++i)
            ASSERT_EQ(send("POST", program.url() + "/v1/user/enrol", R"({"user_id":"carol"})", bearer).status, 200) << i;
        EXPECT_LE(std::filesystem::file_size(log), 1024u);
        Reply messages = send("GET", program.url() + "/admin/messages?user_id=carol", "", {{"X-Admin-Secret", "a"}});
        EXPECT_EQ(messages.body.size(), static_cast<std::size_t>(kCodes)) << "the administration call has them all";
        EXPECT_EQ(program.stop(), 0) << program.output();
        const std::string line = "sent messages: " + log + ": cannot be written: File too large; the administration call still lists the latest\n";
        EXPECT_NE(program.output().find(line), std::string::npos) << program.output();
        EXPECT_EQ(program.output().find(line), program.output().rfind(line)) << "once";
    }

    // Standard output to a file: the lines past 1 KiB (a pending request each) are lost, which
    // standard error says once, naming the file (before the program says it listens: the ready
    // file comes after its line is written). The program goes on to serve.
    {
        std::string arguments;
        for (int i = 0; i < 40; ++i) arguments += " --request 'carol:Request " + std::to_string(i) + "'";
        const std::string out = dir.path() + "/out", ready = dir.path() + "/ready";
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], STDERR_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            const std::string command = limited + arguments + " --ready '" + ready + "' >'" + out + "'";
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // It makes itself known where the run command waits for it.
        for (int i = 0; i < 3000 && !std::filesystem::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        FILE* errors = ::fdopen(fds[0], "r");
        const std::string said = "standard output (" + out + "): cannot be written: File too large; its lines are lost";
        std::string output;
        char line[512];
        while (std::fgets(line, sizeof line, errors)) output += line;
        std::fclose(errors);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << output;
        EXPECT_EQ(output, said + "\n");
        EXPECT_TRUE(std::filesystem::exists(ready));
        EXPECT_LE(std::filesystem::file_size(out), 1024u);
    }
}

// A program that makes the PKI under a file-size limit (SIGXFSZ at its default, as a shell leaves
// it) ends with status 1 and one line naming the file and the cause, and leaves no file in the
// PKI's directory: nothing cut at the limit, no temporary file. The next start, without the
// limit, makes the PKI and serves with it. The service once said only that it could not write
// the PKI's files into the directory and left root-ca.pem cut at 1 KiB; the PKI's own program died
// of the signal without a word.
TEST_F(ProgramTest, UnderAFileSizeLimitThePkiNamesTheFileItCannotWriteAndLeavesNoneCut) {
    for (const bool service : {true, false}) {
        const std::string name = service ? "remote-auth-service" : "orvella-pki";
        SCOPED_TRACE(name);
        orvella::testing::TempDir dir;
        const std::string data = dir.path() + "/data", pki = data + "/pki", config = dir.path() + "/config.json";
        orvella::testing::writeFileBytes(config, "{}");
        const std::string command = service ? "'" REMOTE_AUTH_SERVICE_PROGRAM "' --data '" + data + "' --config '" + config + "'"
                                            : "'" ORVELLA_PKI_PROGRAM "' --keep '" + pki + "'";
        std::string output;
        EXPECT_EQ(orvella::testing::runCommand("ulimit -f 1; exec " + command, &output), 1);
        EXPECT_EQ(output, name + ": " + pki + "/root-ca.pem: cannot be written: File too large\n");
        EXPECT_EQ(orvella::testing::directoryNames(pki), std::vector<std::string>{});
        if (service) {
            RunningProgram program({"--data", data, "--config", config});
            EXPECT_FALSE(program.url().empty()) << program.output();
            EXPECT_EQ(program.stop(), 0);
        } else {
            EXPECT_EQ(orvella::testing::runCommand(command, &output), 0) << output;
        }
        EXPECT_TRUE(services::pki::TestPki::exists(pki));
    }
}

TEST_F(ProgramTest, ReportsAnAuthenticationTypeThatCanNeverSucceed) {
    orvella::testing::TempDir dir;
    std::string config = dir.path() + "/config.json";
    std::ofstream(config) << R"({"remote_auth": {"users": [{"user_id": "dave", "auth_type": "OTP"}]}})";
    RunningProgram program({"--port", "0", "--data", dir.path() + "/data", "--config", config});
    ASSERT_FALSE(program.url().empty()) << program.output();
    EXPECT_NE(program.output().find("user dave: the authentication type \"OTP\" is unknown"), std::string::npos)
        << program.output();
}

// The road a newcomer takes with the run command: the generated configuration, the service
// started from it as the run command starts it, and the demo user logging in with the code the
// service sent (client token, enrolment, the code from the log of sent messages, the check).
TEST_F(ProgramTest, DemoUserLogsInWithTheGeneratedConfiguration) {
    orvella::testing::TempDir home;
    const std::string build = std::filesystem::path(REMOTE_AUTH_SERVICE_PROGRAM).parent_path().parent_path().string();
    const std::string generate = "ORVELLA_HOME='" + home.path() + "' ORVELLA_REMOTE_AUTH_PORT=0 '" + ORVELLA_SOURCE_DIR +
                                 "/scripts/local-config.sh' '" + build + "'";
    std::string output;
    ASSERT_EQ(orvella::testing::runCommand(generate, &output), 0) << output;
    // A configuration generated before, with the type the service sends no code for, is mended.
    ASSERT_EQ(orvella::testing::runCommand("sed -i 's/\"EMAIL_OTP\"/\"OTP\"/' '" + home.path() + "/config.json'"), 0);
    ASSERT_EQ(orvella::testing::runCommand(generate, &output), 0) << output;
    std::ifstream configFile(home.path() + "/config.json");
    json config = json::parse(configFile, nullptr, false);
    ASSERT_TRUE(config.is_object()) << output;
    EXPECT_EQ(config["remote_auth"]["users"][0].value("auth_type", ""), "EMAIL_OTP");
    EXPECT_EQ(std::filesystem::status(home.path() + "/config.json").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    RunningProgram program({"--data", home.path() + "/remote-auth", "--config", home.path() + "/config.json",
                            "--request", "demo.user:Please approve the demo document"});
    const std::string& url = program.url();
    ASSERT_FALSE(url.empty()) << program.output();
    EXPECT_EQ(program.output().find("configuration:"), std::string::npos) << program.output();
    platform::foundation::Settings::shared().set("net.ca_file", config["net"].value("ca_file", ""));

    Reply client = send("POST", url + "/v1/authenticate",
                        "grant_type=client_credentials&client_id=" + config["sdk"].value("client_id", "") +
                            "&client_secret=" + config["sdk"].value("client_secret", ""),
                        {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_EQ(client.status, 200);
    const std::map<std::string, std::string> clientBearer{
        {"Authorization", "Bearer " + client.body.value("access_token", "")}, {"Content-Type", "application/json"}};

    Reply enrol = send("POST", url + "/v1/user/enrol", R"({"user_id":"demo.user"})", clientBearer);
    ASSERT_EQ(enrol.status, 200);
    ASSERT_EQ(enrol.body.value("auth_type", ""), "OTP");
    ASSERT_EQ(enrol.body["otp_info"].size(), 1u);
    EXPECT_EQ(enrol.body["otp_info"][0].value("otp_type", ""), "EMAIL_OTP");
    EXPECT_EQ(enrol.body["otp_info"][0].value("sent_to", ""), "demo.user@example.com");

    // The code, as a person reads it from the log of sent messages...
    std::ifstream sentFile(home.path() + "/remote-auth/sent-messages.log");
    std::string sentLine, code;
    while (std::getline(sentFile, sentLine))
        if (sentLine.find("EMAIL to demo.user@example.com (user demo.user)") != std::string::npos)
            code = sentLine.substr(sentLine.rfind(' ') + 1);
    ASSERT_EQ(code.size(), 6u) << sentLine;
    // ...and from the administration call.
    Reply messages = send("GET", url + "/admin/messages?user_id=demo.user", "",
                          {{"X-Admin-Secret", config["remote_auth"].value("admin_secret", "")}});
    ASSERT_EQ(messages.status, 200);
    ASSERT_EQ(messages.body.size(), 1u);
    EXPECT_EQ(messages.body[0].value("code", ""), code);

    json check{{"user_id", "demo.user"}, {"otp_info", {{{"otp_type", "EMAIL_OTP"}, {"otp", code}}}}};
    Reply tokens = send("POST", url + "/v1/authentication/otp/verify", check.dump(), clientBearer);
    ASSERT_EQ(tokens.status, 200);
    const std::string access = tokens.body.value("access_token", "");
    EXPECT_FALSE(tokens.body.value("refresh_token", "").empty());
    Reply settings = send("GET", url + "/v1/users/profile/device/settings", "", {{"Authorization", "Bearer " + access}});
    EXPECT_EQ(settings.status, 200);
    EXPECT_EQ(settings.body.value("user_id", ""), "demo.user");
    Reply pending = send("GET", url + "/v1/authorization/request", "", {{"Authorization", "Bearer " + access}});
    EXPECT_EQ(pending.status, 200);
    EXPECT_FALSE(pending.body.value("request", "").empty());

    EXPECT_EQ(program.stop(), 0);
    EXPECT_EQ(program.output().find(code), std::string::npos) << "the code is not on the service's output";
}

}  // namespace
