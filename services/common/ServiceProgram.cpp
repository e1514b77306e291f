#include "services/common/ServiceProgram.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "platform/foundation/ConfigurationMembers.h"
#include "platform/foundation/Settings.h"
#include "services/common/LineWriter.h"
#include "services/common/ReadyFile.h"
#include "services/pki/TestPki.h"

namespace services::common {

using platform::foundation::SettingKind;
using platform::foundation::SettingMember;
using platform::foundation::Settings;
using platform::foundation::Value;

ServiceProgram::ServiceProgram(std::string name, const std::string& description, std::string section)
    : name_(std::move(name)), sectionName_(std::move(section)), commandLine_(description, name_) {
    commandLine_.get_formatter()->label("Usage", "usage");
    commandLine_.add_option("--data", data_, "The service's data directory (its PKI, its log of sent messages)")
        ->required()
        ->type_name("DIR");
    commandLine_.add_option("--config", config_, "The shared JSON configuration file")->type_name("FILE");
    portOption_ = commandLine_.add_option("--port", port_, "The port to listen on (0: any free port)")
                      ->type_name("N")
                      ->check(accepting(
                          [](const std::string& text) {
                              return !text.empty() && text.size() <= 5 &&
                                     text.find_first_not_of("0123456789") == std::string::npos && std::stoi(text) <= 65535;
                          },
                          "a port number from 0 to 65535"));
    commandLine_.add_option("--host", host_, "The address to listen on")->type_name("ADDR")->capture_default_str();
    commandLine_.add_option("--ready", readyFile_, "Once listening, write the process id and the port to FILE")
        ->type_name("FILE");
}

CLI::Validator ServiceProgram::accepting(std::function<bool(const std::string&)> accepts, const std::string& form) {
    return CLI::Validator(
        [accepts = std::move(accepts), form](std::string& text) {
            return accepts(text) ? std::string() : "expected " + form + ", got \"" + text + "\"";
        },
        "");
}

std::span<const SettingMember> ServiceProgram::ownMembers() {
    static constexpr SettingMember kMembers[] = {{"port", SettingKind::WholeNumber, 0, 65535}};
    return kMembers;
}

std::optional<int> ServiceProgram::parse(int argc, char** argv, std::span<const SettingMember> sectionMembers,
                                         std::span<const SettingMember> otherMembers) {
    try {
        commandLine_.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::printf("%s", commandLine_.help().c_str());
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s\n%s", name_.c_str(), e.what(), commandLine_.help().c_str());
        return 2;
    }
    // A file that reaches the process's size limit (ulimit -f) fails its write with EFBIG instead
    // of the signal ending the program without a word: each writer names its file (the PKI, the
    // log of sent messages, the ready file, standard output), and SIGINT or SIGTERM still end
    // the program cleanly. Before anything is written.
    std::signal(SIGXFSZ, SIG_IGN);
    // The configuration: --config FILE, else the one every program reads ($ORVELLA_CONFIG, else
    // config.json in the data directory). One that cannot be used, a member of another kind or
    // out of the range its reader takes, or a member no program reads, stops the program before
    // it starts anything.
    auto& settings = Settings::shared();
    std::optional<std::string> problem;
    if (std::string why; !config_.empty() && !settings.loadFile(config_, &why)) problem = why;
    else if (config_.empty()) problem = settings.problem();
    const SettingMember section[] = {{sectionName_, SettingKind::Section}};
    if (!problem) problem = settings.wrongMember(section);
    if (!problem) problem = settings.wrongMember(ownMembers(), sectionName_);
    if (!problem) problem = settings.wrongMember(sectionMembers, sectionName_);
    if (!problem) problem = settings.wrongMember(otherMembers);
    if (!problem) problem = settings.unknownMember(platform::foundation::configurationMembers());
    if (problem) {
        complain(*problem);
        return 1;
    }
    section_ = Settings::shared().get(sectionName_);
    if (!section_.isDictionary()) section_ = Value(platform::foundation::Dictionary{});
    std::error_code ec;
    std::filesystem::create_directories(data_, ec);
    stopSignals_.emplace();
    return std::nullopt;
}

int ServiceProgram::port() const {
    if (portOption_->count() > 0) return port_;
    const Value& configured = section_.get("port");
    return configured.isInt() ? static_cast<int>(configured.integerValue()) : 0;
}

void ServiceProgram::fill(ServiceSettings& settings, const std::string& pkiDirectory) const {
    settings.host = host_;
    settings.port = port();
    settings.pkiDirectory = pkiDirectory;
    settings.dataDirectory = data_;
    settings.configuration = section_;
}

bool ServiceProgram::ensurePki(const std::string& directory) {
    std::string error;
    if (pki::TestPki::ensure(directory, {}, &error)) return true;
    complain(error);
    return false;
}

void ServiceProgram::complain(const std::string& what) const {
    std::fprintf(stderr, "%s: %s\n", name_.c_str(), what.c_str());
}

namespace {

// Standard output's lines, written by a thread of their own; what is left goes out as the
// program ends. A write that fails is said on standard error, naming the file standard output
// goes to when it is one.
LineWriter& standardOutput() {
    static LineWriter writer(STDOUT_FILENO, [](int error) {
        char target[4096];
        const ssize_t n = ::readlink("/proc/self/fd/1", target, sizeof target - 1);
        const std::string file = n > 0 && target[0] == '/' ? std::string(target, static_cast<std::size_t>(n)) : std::string();
        std::fprintf(stderr, "standard output%s: cannot be written: %s; its lines are lost\n",
                     file.empty() ? "" : (" (" + file + ")").c_str(), std::strerror(error));
    });
    return writer;
}

}  // namespace

void ServiceProgram::print(const std::string& line) { standardOutput().add(line); }

void ServiceProgram::flushOutput() { standardOutput().flush(); }

std::optional<ServiceProgram::ColonFields> ServiceProgram::colonFields(
    const std::string& value, const std::function<bool(const std::string&)>& isSuffix) {
    const auto colon = value.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    ColonFields f{value.substr(0, colon), value.substr(colon + 1), std::nullopt};
    const auto last = f.text.rfind(':');
    if (last != std::string::npos && isSuffix(f.text.substr(last + 1))) {
        f.suffix = f.text.substr(last + 1);
        f.text.resize(last);
    }
    return f;
}

void ServiceProgram::listening(const std::string& url) const {
    print(name_ + " listening on " + url);
    flushOutput();
}

bool ServiceProgram::ready(int port) const {
    if (readyFile_.empty() || writeReadyFile(readyFile_, port)) return true;
    complain("cannot write " + readyFile_);
    return false;
}

void ServiceProgram::waitForStop() const {
    if (stopSignals_) stopSignals_->wait();
}

int ServiceProgram::serve(const std::string& url, int port, const std::function<void()>& stop) const {
    listening(url);
    if (!ready(port)) {
        stop();
        return 1;
    }
    waitForStop();
    stop();
    return 0;
}

}  // namespace services::common
