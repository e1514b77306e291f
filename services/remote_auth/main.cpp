// remote-auth-service: the stand-in remote-authorisation service as a program.
//
//   remote-auth-service --data DIR [--config FILE] [--port N] [--host ADDR]
//                       [--request USER_ID:DISPLAY_TEXT[:HASH]]... [--delay ENDPOINT:SECONDS]...
//                       [--version V] [--no-authentication-methods] [--ready FILE]
//
// The PKI lives in DIR/pki (generated when missing); the one-time codes the service sends go to
// DIR/sent-messages.log (and to the administration call GET <base>/admin/messages). The
// configuration file is the JSON configuration shared with the app; the service reads its
// "remote_auth" section (its "port" unless --port is given) and takes the SDK's client secret
// from "sdk.client_secret" when the section has none. It prints the URL it listens on (and, with
// --ready, writes its process id and port to FILE) and runs until SIGINT or SIGTERM. A bad
// argument ends it with status 2, a configuration that cannot be used with status 1
// (services/common/ServiceProgram).
#include <string>
#include <vector>

#include "platform/foundation/Settings.h"
#include "services/common/ServiceProgram.h"
#include "services/remote_auth/RemoteAuthService.h"

using namespace services::remote_auth;
using platform::foundation::Settings;

namespace {

// "ENDPOINT:SECONDS", both as the service knows them; absent when the text is not that.
std::optional<std::pair<Endpoint, double>> delayOf(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    auto endpoint = endpointFromName(text.substr(0, colon));
    const std::string number = text.substr(colon + 1);
    char* end = nullptr;
    const double seconds = std::strtod(number.c_str(), &end);
    if (!endpoint || number.empty() || *end != '\0' || !(seconds >= 0 && seconds <= 30)) return std::nullopt;
    return std::pair{*endpoint, seconds};
}

// "USER_ID:DISPLAY_TEXT[:SHA...]"; absent when it has no user.
std::optional<PendingRequestSpec> requestOf(const std::string& text) {
    auto f = services::common::ServiceProgram::colonFields(text, [](const std::string& s) { return s.rfind("SHA", 0) == 0; });
    if (!f) return std::nullopt;
    PendingRequestSpec spec;
    spec.userId = f->name;
    spec.displayText = f->text;
    spec.hashAlgorithm = f->suffix;
    return spec;
}

}  // namespace

int main(int argc, char** argv) {
    services::common::ServiceProgram program("remote-auth-service", "The stand-in remote-authorisation service",
                                             "remote_auth");
    // The program's own options (the shared ones are in ServiceProgram's constructor).
    std::vector<std::string> requests, delays;
    std::string version;
    bool noMethods = false;
    CLI::App& options = program.commandLine();
    options.add_option("--request", requests, "A pending request to create at start")
        ->check(program.accepting([](const std::string& t) { return requestOf(t).has_value(); }, "USER_ID:DISPLAY_TEXT[:HASH]"))
        ->type_name("USER_ID:DISPLAY_TEXT[:HASH]");
    options.add_option("--delay", delays, "Answer an endpoint after a delay of real time")
        ->check(program.accepting([](const std::string& t) { return delayOf(t).has_value(); }, "ENDPOINT:SECONDS (0 to 30)"))
        ->type_name("ENDPOINT:SECONDS");
    auto* versionOption = options.add_option("--version", version, "The version the about call reports")->type_name("V");
    options.add_flag("--no-authentication-methods", noMethods, "Leave out the enrolment's authentication_methods");
    if (auto status = program.parse(argc, argv, RemoteAuthService::configurationMembers(), RemoteAuthService::kProgramMembers)) return *status;

    auto& section = program.section();
    if (section.get("sdk_client_secret").isAbsent()) {
        std::string sdkSecret = Settings::shared().getString("sdk.client_secret");
        if (!sdkSecret.empty()) section.set("sdk_client_secret", sdkSecret);
    }
    const std::string pkiDirectory = program.dataDirectory() + "/pki";
    if (!program.ensurePki(pkiDirectory)) return 1;

    ServiceOptions serviceOptions;
    program.fill(serviceOptions, pkiDirectory);
    RemoteAuthService service(serviceOptions);
    for (const auto& problem : service.configurationProblems()) program.complain("configuration: " + problem);
    if (versionOption->count() > 0) service.setVersion(version);
    if (noMethods) service.setAnnounceAuthenticationMethods(false);
    for (const auto& d : delays) {
        auto [endpoint, seconds] = *delayOf(d);
        service.script(endpoint, ScriptedReply::delay(seconds, 0));
    }
    std::string error;
    if (!service.start(&error)) {
        program.complain(error);
        return 1;
    }
    for (const auto& r : requests) {
        const PendingRequestSpec spec = *requestOf(r);
        const std::int64_t id = service.createPendingRequest(spec);
        if (id == 0)
            program.complain("a request for " + spec.userId + " is left out: a device would neither show nor sign it " +
                             "(its display text is blank, or its digest is none of SHA1, SHA256, SHA384 and SHA512)");
        else program.print("pending request " + std::to_string(id) + " for " + spec.userId);
    }
    return program.serve(service.baseURL(), service.port(), [&] { service.stop(); });
}
