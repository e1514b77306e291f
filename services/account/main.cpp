// account-service: the stand-in account service as a program.
//
//   account-service --data DIR [--config FILE] [--port N] [--host ADDR] [--pki DIR]
//                   [--user NAME:PASSWORD[:first]]... [--ready FILE]
//
// The configuration file is the JSON configuration shared with the app; the service reads its
// "account" section. The PKI is DIR/pki (generated when missing) unless --pki, or the section's
// "pki_directory", names another directory (the remote-authorisation service's, so that the
// app's pins cover both). The one-time
// codes the service "sends" go to DIR/sent-messages.log (mode 0600) and to the administration
// call GET /admin/messages; the standard output gets one line per request, never a body. It
// prints the URL it listens on (and, with --ready, writes its process id and port to FILE) and
// runs until SIGINT or SIGTERM.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/foundation/Settings.h"
#include "services/account/AccountService.h"
#include "services/common/ReadyFile.h"
#include "services/common/StopSignals.h"
#include "services/pki/TestPki.h"

using namespace services::account;
using platform::foundation::Settings;
using platform::foundation::Value;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: account-service --data DIR [--config FILE] [--port N] [--host ADDR] [--pki DIR]\n"
                 "         [--user NAME:PASSWORD[:first]]... [--ready FILE]\n");
    return 2;
}

// Appends the messages sent since the last call to the file.
class SentMessageFile {
public:
    explicit SentMessageFile(std::string path) : path_(std::move(path)) {}
    void append(const std::vector<SentMessage>& all) {
        std::lock_guard lock(mutex_);
        if (all.size() < written_) written_ = 0;
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        for (std::size_t i = written_; i < all.size(); ++i) {
            const SentMessage& m = all[i];
            std::string line = m.channel + " to " + m.destination + " (" + m.userName + ", " + m.purpose + "): " + m.text + "\n";
            if (::write(fd, line.data(), line.size()) < 0) break;
        }
        ::close(fd);
        written_ = all.size();
    }

private:
    std::string path_;
    std::mutex mutex_;
    std::size_t written_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string data, config, host = "127.0.0.1", pkiDirectory, ready;
    int port = -1;
    std::vector<std::string> users;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--data" && (v = next())) data = v;
        else if (a == "--config" && (v = next())) config = v;
        else if (a == "--port" && (v = next())) port = std::atoi(v);
        else if (a == "--host" && (v = next())) host = v;
        else if (a == "--pki" && (v = next())) pkiDirectory = v;
        else if (a == "--user" && (v = next())) users.emplace_back(v);
        else if (a == "--ready" && (v = next())) ready = v;
        else return usage();
    }
    if (data.empty()) return usage();
    if (!config.empty() && !Settings::shared().loadFile(config)) {
        std::fprintf(stderr, "account-service: cannot read the configuration %s\n", config.c_str());
        return 1;
    }
    Value section = Settings::shared().get("account");
    if (!section.isDictionary()) section = Value(platform::foundation::Dictionary{});
    if (port < 0) port = section.get("port").isInt() ? static_cast<int>(section.get("port").integerValue()) : 0;
    if (pkiDirectory.empty()) pkiDirectory = section.get("pki_directory").stringValue().value_or("");

    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    std::string error;
    if (pkiDirectory.empty()) {
        pkiDirectory = data + "/pki";
        if (!services::pki::TestPki::ensure(pkiDirectory, {}, &error)) {
            std::fprintf(stderr, "account-service: %s\n", error.c_str());
            return 1;
        }
    }

    // Blocked before any thread starts; taken below.
    services::common::StopSignals stopSignals;

    SentMessageFile messages(data + "/sent-messages.log");
    ServiceOptions options;
    options.host = host;
    options.port = port;
    options.pkiDirectory = pkiDirectory;
    options.configuration = section;
    AccountService* running = nullptr;
    options.log = [&messages, &running](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        if (running) messages.append(running->store().sentMessages());
    };
    AccountService service(options);
    running = &service;
    for (const auto& u : users) {
        auto first = u.find(':');
        if (first == std::string::npos || first == 0) {
            std::fprintf(stderr, "account-service: bad --user %s\n", u.c_str());
            return 2;
        }
        AccountSpec spec;
        spec.userName = u.substr(0, first);
        std::string rest = u.substr(first + 1);
        if (rest.size() > 6 && rest.compare(rest.size() - 6, 6, ":first") == 0) {
            spec.authChanged = 0;
            rest.resize(rest.size() - 6);
        }
        spec.password = rest;
        service.store().addAccount(spec);
    }
    if (!service.start(&error)) {
        std::fprintf(stderr, "account-service: %s\n", error.c_str());
        return 1;
    }
    std::printf("account-service listening on %s\n", service.baseURL().c_str());
    std::printf("sent messages: %s/sent-messages.log\n", data.c_str());
    std::fflush(stdout);
    if (!ready.empty() && !services::common::writeReadyFile(ready, service.port())) {
        std::fprintf(stderr, "account-service: cannot write %s\n", ready.c_str());
        service.stop();
        return 1;
    }

    stopSignals.wait();
    service.stop();
    return 0;
}
