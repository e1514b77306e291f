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
// --ready, writes its process id and port to FILE) and runs until SIGINT or SIGTERM.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>


#include "platform/foundation/Settings.h"
#include "services/common/ReadyFile.h"
#include "services/common/StopSignals.h"
#include "services/pki/TestPki.h"
#include "services/remote_auth/RemoteAuthService.h"

using namespace services::remote_auth;
using platform::foundation::Settings;
using platform::foundation::Value;

namespace {
int usage() {
    std::fprintf(stderr,
                 "usage: remote-auth-service --data DIR [--config FILE] [--port N] [--host ADDR]\n"
                 "         [--request USER_ID:DISPLAY_TEXT[:HASH]]... [--delay ENDPOINT:SECONDS]...\n"
                 "         [--version V] [--no-authentication-methods] [--ready FILE]\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::string data, config, host = "127.0.0.1", ready;
    std::optional<int> port;
    std::vector<std::string> requests, delays;
    std::optional<std::string> version;
    bool noMethods = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--data" && (v = next())) data = v;
        else if (a == "--config" && (v = next())) config = v;
        else if (a == "--port" && (v = next())) port = std::atoi(v);
        else if (a == "--host" && (v = next())) host = v;
        else if (a == "--request" && (v = next())) requests.emplace_back(v);
        else if (a == "--delay" && (v = next())) delays.emplace_back(v);
        else if (a == "--version" && (v = next())) version = v;
        else if (a == "--no-authentication-methods") noMethods = true;
        else if (a == "--ready" && (v = next())) ready = v;
        else return usage();
    }
    if (data.empty()) return usage();

    if (!config.empty() && !Settings::shared().loadFile(config)) {
        std::fprintf(stderr, "remote-auth-service: cannot read the configuration %s\n", config.c_str());
        return 1;
    }
    Value section = Settings::shared().get("remote_auth");
    if (!section.isDictionary()) section = Value(platform::foundation::Dictionary{});
    if (section.get("sdk_client_secret").isAbsent()) {
        std::string sdkSecret = Settings::shared().getString("sdk.client_secret");
        if (!sdkSecret.empty()) section.set("sdk_client_secret", sdkSecret);
    }

    std::string error;
    std::string pkiDirectory = data + "/pki";
    if (!services::pki::TestPki::ensure(pkiDirectory, {}, &error)) {
        std::fprintf(stderr, "remote-auth-service: %s\n", error.c_str());
        return 1;
    }

    // Blocked before any thread starts; taken below.
    services::common::StopSignals stopSignals;

    ServiceOptions options;
    options.host = host;
    options.port = port.value_or(static_cast<int>(section.get("port").integerValue()));
    options.pkiDirectory = pkiDirectory;
    options.dataDirectory = data;
    options.configuration = section;
    RemoteAuthService service(options);
    for (const auto& problem : service.configurationProblems())
        std::fprintf(stderr, "remote-auth-service: configuration: %s\n", problem.c_str());
    if (version) service.setVersion(*version);
    if (noMethods) service.setAnnounceAuthenticationMethods(false);
    for (const auto& d : delays) {
        auto colon = d.find(':');
        auto endpoint = endpointFromName(d.substr(0, colon));
        if (!endpoint || colon == std::string::npos) {
            std::fprintf(stderr, "remote-auth-service: bad --delay %s\n", d.c_str());
            return 2;
        }
        service.script(*endpoint, ScriptedReply::delay(std::atof(d.c_str() + colon + 1), 0));
    }
    if (!service.start(&error)) {
        std::fprintf(stderr, "remote-auth-service: %s\n", error.c_str());
        return 1;
    }
    for (const auto& r : requests) {
        auto first = r.find(':');
        if (first == std::string::npos) {
            std::fprintf(stderr, "remote-auth-service: bad --request %s\n", r.c_str());
            continue;
        }
        PendingRequestSpec spec;
        spec.userId = r.substr(0, first);
        std::string rest = r.substr(first + 1);
        auto last = rest.rfind(':');
        if (last != std::string::npos && rest.compare(last + 1, 3, "SHA") == 0) {
            spec.hashAlgorithm = rest.substr(last + 1);
            rest = rest.substr(0, last);
        }
        spec.displayText = rest;
        std::int64_t id = service.createPendingRequest(spec);
        std::printf("pending request %lld for %s\n", static_cast<long long>(id), spec.userId.c_str());
    }
    std::printf("remote-auth-service listening on %s\n", service.baseURL().c_str());
    std::fflush(stdout);
    if (!ready.empty() && !services::common::writeReadyFile(ready, service.port())) {
        std::fprintf(stderr, "remote-auth-service: cannot write %s\n", ready.c_str());
        service.stop();
        return 1;
    }

    stopSignals.wait();
    service.stop();
    return 0;
}
