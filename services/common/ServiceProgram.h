#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <CLI/CLI.hpp>

#include "platform/foundation/Settings.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/StopSignals.h"
#include "services/common/StandInService.h"

namespace services::common {

// What the stand-in service programs share around their service: the command line, their
// section of the shared configuration file, the PKI, the lines they print and the run until
// SIGINT or SIGTERM.
//
// The command line is parsed with CLI11. The options every program takes are declared in the
// constructor (ServiceProgram.cpp): --data DIR (required), --config FILE, --port N (0 to 65535),
// --host ADDR, --ready FILE. A program declares its own on commandLine() before parse(), one call
// each. An argument that is not understood, or a value that does not fit its option ("--port x"),
// is named on standard error above the usage, and the program ends with status 2.
class ServiceProgram {
public:
    // `name`: the program's name, which starts its lines; `section`: the member of the
    // configuration file that configures it.
    ServiceProgram(std::string name, const std::string& description, std::string section);
    ServiceProgram(const ServiceProgram&) = delete;
    ServiceProgram& operator=(const ServiceProgram&) = delete;

    CLI::App& commandLine() { return commandLine_; }
    // A value of the form "NAME:TEXT[:SUFFIX]", where a last part counts as the suffix when
    // `isSuffix` takes it; absent without a colon or a name.
    struct ColonFields {
        std::string name;
        std::string text;
        std::optional<std::string> suffix;
    };
    static std::optional<ColonFields> colonFields(const std::string& value,
                                                  const std::function<bool(const std::string&)>& isSuffix);
    // A check for an option whose values `accepts` takes; a refused value is named with `form`
    // ("NAME:PASSWORD"), which should be the option's type name as well.
    static CLI::Validator accepting(std::function<bool(const std::string&)> accepts, const std::string& form);

    // Parses the arguments and reads the configuration file (--config FILE, else $ORVELLA_CONFIG,
    // else config.json in the data directory); the status to end the program with when it must
    // end now (2: a bad argument; 0: --help; 1: a configuration that cannot be used). A file that
    // cannot be read or is not a JSON object, a member the program reads that holds another kind
    // of value or one out of its range (the section, its "port" from 0 to 65535, the members
    // under the section in `sectionMembers`, those elsewhere in `otherMembers`), or a member that
    // no program of the system reads (platform/foundation/ConfigurationMembers.h), is named in
    // one line "<name>: <file>: <what is wrong>" (a position or a member's path, and the range
    // it must be in, never the value). Past it, SIGINT and SIGTERM are held for waitForStop(),
    // so it comes before any thread starts. From its start a write beyond the process's file-size
    // limit fails with EFBIG, which the writer names, rather than ending the program (SIGXFSZ is
    // ignored).
    std::optional<int> parse(int argc, char** argv,
                             std::span<const platform::foundation::SettingMember> sectionMembers = {},
                             std::span<const platform::foundation::SettingMember> otherMembers = {});
    // The members of a service's section that every program reads here: "port".
    static std::span<const platform::foundation::SettingMember> ownMembers();

    const std::string& dataDirectory() const { return data_; }
    const std::string& host() const { return host_; }
    // --port, else the section's "port", else 0 (any free port).
    int port() const;
    // The program's section of the configuration (an empty object when there is none).
    platform::foundation::Value& section() { return section_; }

    // The settings every service takes, from the command line and the section: the host, the
    // port, the data directory, the configuration, and the PKI directory given.
    void fill(ServiceSettings& settings, const std::string& pkiDirectory) const;

    // The test PKI in `directory`, generated when missing; false (the reason printed) when it
    // cannot be had.
    bool ensurePki(const std::string& directory);

    // "<name>: <what>" on standard error.
    void complain(const std::string& what) const;
    // One line on standard output, in order with every other line printed, written by a thread of
    // its own as soon as it runs (the caller does not wait for the file). Lines that cannot be
    // written are said once on standard error, with the cause ("standard output (<file>): cannot
    // be written: File too large; ...").
    static void print(const std::string& line);
    // Returns once every line printed so far is written.
    static void flushOutput();
    // "<name> listening on <url>": the line that tells who started the program where to connect.
    void listening(const std::string& url) const;
    // With --ready FILE, writes the process id and `port` to FILE (ReadyFile.h), for a run command
    // that waits for it; false (the reason printed) when the file cannot be written.
    bool ready(int port) const;
    // Blocks until SIGINT or SIGTERM.
    void waitForStop() const;
    // A started service's life from here: "listening on <url>", the ready file, then serving until
    // SIGINT or SIGTERM; `stop` runs either way. Returns the program's exit status (1 when the
    // ready file cannot be written).
    int serve(const std::string& url, int port, const std::function<void()>& stop) const;

private:
    const std::string name_;
    const std::string sectionName_;
    CLI::App commandLine_;
    std::string data_;
    std::string config_;
    std::string readyFile_;
    std::string host_ = "127.0.0.1";
    int port_ = 0;
    CLI::Option* portOption_ = nullptr;
    platform::foundation::Value section_;
    std::optional<platform::foundation::StopSignals> stopSignals_;
};

}  // namespace services::common
