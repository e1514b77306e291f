#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "services/common/ConnectionStats.h"
#include "services/common/HttpsServer.h"
#include "services/common/RequestLog.h"
#include "services/common/ScriptBook.h"

namespace services::common {

// Starts the server with the server chain and key of a test PKI directory.
bool startWithPki(HttpsServer& server, const std::string& host, int port, const std::string& pkiDirectory,
                  std::string* error);

// Where a stand-in service listens and what it starts from; each service's options add their own.
struct ServiceSettings {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    // A test PKI directory (services/pki): the server presents server-chain.pem with server.key.
    std::string pkiDirectory;
    // Where "sent-messages.log" is kept (mode 0600); empty: sent messages stay in memory only.
    std::string dataDirectory;
    // The service's section of the configuration (a JSON object).
    platform::foundation::Value configuration;
};

// What every stand-in service is besides its own operations: the HTTPS server on a test PKI's
// server chain and key, the scripted answers and the record of what clients sent. `Key` is the
// service's enumeration of operations; `Recorded` its record type, a RecordedCall that carries the
// operation in `Recorded::*Field`. Thread-safe.
template <class Key, class Recorded, Key Recorded::*Field>
class StandInService {
public:
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    bool isRunning() const { return server_.isRunning(); }
    int port() const { return server_.port(); }
    // "https://<host>:<port>" (127.0.0.1 for a service that listens on every address).
    std::string origin() const {
        return "https://" + (host_ == "0.0.0.0" ? std::string("127.0.0.1") : host_) + ":" + std::to_string(port());
    }
    // Connections the server accepted (a kept-alive connection counts once) and has open.
    ConnectionStats connectionStats() const { return server_.connections(); }

    // --- scripting: answers for the next requests of an operation, and held requests ---
    void script(Key key, ScriptedReply reply) { scripts_.add(key, std::move(reply)); }
    void clearScripts() { scripts_.clear(); }
    void releaseHolds() { scripts_.holds().release(); }
    // Lets the request held longest go; false when none is held.
    bool releaseOldestHold() { return scripts_.holds().releaseOldest(); }
    // Lets every held request go without a reply (its connection closes).
    void dropHolds() { scripts_.holds().dropHeld(); }
    std::size_t heldCount() const { return scripts_.holds().count(); }

    // --- what clients sent (secrets, tokens and codes included; memory only, never logged). The
    // record keeps the most recent requests only. ---
    std::vector<Recorded> recordedRequests() const { return recorded(log_.entries()); }
    std::vector<Recorded> recordedRequests(Key key) const { return recorded(log_.entries(key)); }
    void clearRecordedRequests() { log_.clear(); }

protected:
    StandInService(const ServiceSettings& settings, ServerLimits limits, HttpsServer::Application application,
                   HttpsServer::ErrorReply errorReply, std::size_t recordLimit)
        : log_(recordLimit),
          server_(limits, std::move(application), std::move(errorReply)),
          host_(settings.host),
          port_(settings.port),
          pkiDirectory_(settings.pkiDirectory) {}
    ~StandInService() = default;

    // Binds and starts answering with the PKI's server-chain.pem and server.key; held requests
    // wait again. False with a reason when the chain or key cannot be loaded or the port is taken.
    bool startServer(std::string* error) {
        if (server_.isRunning()) return true;
        scripts_.holds().resume();
        return startWithPki(server_, host_, port_, pkiDirectory_, error);
    }
    // Lets held requests go first, so that their workers are free when the server waits for them;
    // then stops answering and waits for the server's threads.
    void stopServer() {
        scripts_.holds().stopping();
        server_.stop();
    }

    ScriptBook<Key> scripts_;
    RequestLog<Key> log_;
    HttpsServer server_;

private:
    const std::string host_;
    const int port_;
    const std::string pkiDirectory_;

    static std::vector<Recorded> recorded(std::vector<typename RequestLog<Key>::Entry> entries) {
        std::vector<Recorded> out(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            static_cast<RecordedCall&>(out[i]) = std::move(entries[i].second);
            out[i].*Field = entries[i].first;
        }
        return out;
    }
};

}  // namespace services::common
