// account-service: the stand-in account service as a program.
//
//   account-service --data DIR [--config FILE] [--port N] [--host ADDR] [--pki DIR]
//                   [--user NAME:PASSWORD[:first]]... [--ready FILE]
//
// The configuration file is the JSON configuration shared with the app; the service reads its
// "account" section. The PKI is DIR/pki (generated when missing) unless --pki, or the section's
// "pki_directory", names another directory (the remote-authorisation service's, so that the
// app's pins cover both). The one-time codes the service "sends" go to DIR/sent-messages.log
// (mode 0600) and to the administration call GET /admin/messages; the standard output gets one
// line per request, never a body. It prints the URL it listens on (and, with --ready, writes its
// process id and port to FILE) and runs until SIGINT or SIGTERM. A bad argument ends it with
// status 2, a configuration that cannot be used with status 1 (services/common/ServiceProgram).
#include <optional>
#include <string>
#include <vector>

#include "services/account/AccountService.h"
#include "services/common/ServiceProgram.h"

using namespace services::account;

namespace {

// "NAME:PASSWORD[:first]"; absent when it has no name.
std::optional<AccountSpec> accountOf(const std::string& text) {
    auto f = services::common::ServiceProgram::colonFields(text, [](const std::string& s) { return s == "first"; });
    if (!f) return std::nullopt;
    AccountSpec spec;
    spec.userName = f->name;
    spec.password = f->text;
    if (f->suffix) spec.authChanged = 0;
    return spec;
}

}  // namespace

int main(int argc, char** argv) {
    services::common::ServiceProgram program("account-service", "The stand-in account service", "account");
    // The program's own options (the shared ones are in ServiceProgram's constructor).
    std::string pkiDirectory;
    std::vector<std::string> users;
    CLI::App& options = program.commandLine();
    options.add_option("--pki", pkiDirectory, "The PKI to present (default: DIR/pki, generated when missing)")
        ->type_name("DIR");
    options.add_option("--user", users, "An account to add")
        ->check(program.accepting([](const std::string& t) { return accountOf(t).has_value(); }, "NAME:PASSWORD[:first]"))
        ->type_name("NAME:PASSWORD[:first]");
    if (auto status = program.parse(argc, argv, AccountService::configurationMembers())) return *status;

    if (pkiDirectory.empty()) pkiDirectory = program.section().get("pki_directory").stringValue().value_or("");
    if (pkiDirectory.empty()) {
        pkiDirectory = program.dataDirectory() + "/pki";
        if (!program.ensurePki(pkiDirectory)) return 1;
    }

    ServiceOptions serviceOptions;
    program.fill(serviceOptions, pkiDirectory);
    serviceOptions.log = &services::common::ServiceProgram::print;
    AccountService service(serviceOptions);
    for (const auto& u : users) service.store().addAccount(*accountOf(u));
    std::string error;
    if (!service.start(&error)) {
        program.complain(error);
        return 1;
    }
    program.print("sent messages: " + program.dataDirectory() + "/sent-messages.log");
    return program.serve(service.baseURL(), service.port(), [&] { service.stop(); });
}
