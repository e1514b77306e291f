#include "platform/net/HTTPClient.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ConfigurationEpoch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Timer.h"
#include "platform/net/MainThreadBatch.h"
#include "platform/net/MainThreadTransfers.h"
#include "platform/net/Transfer.h"
#include "platform/net/TransferSet.h"

namespace platform::net {

using foundation::DispatchQueue;

// Who drives which request. The main thread drives its own (see MainThreadBatch); the network
// thread drives every other one: those with another completion queue, a trust evaluator (which
// never runs on the main thread) or a long poll (which would hold up the main thread's batch),
// and the main thread's when it leaves them alone.
class HTTPClient::Engine {
public:
    Engine()
        : caches_(std::make_shared<SharedCaches>()),
          network_(std::make_unique<TransferSet>(caches_)),
          main_(std::make_unique<MainThreadTransfers>(caches_, [this](std::vector<std::unique_ptr<Transfer>> batch) {
              {
                  std::lock_guard lock(mutex_);
                  for (auto& t : batch) incoming_.push_back(std::move(t));
              }
              wakeNetworkThread();
          })) {
        foundation::RunLoop::main().setWaitSource(main_.get());
        thread_ = std::thread([this] { run(); });
    }

    ~Engine() {
        foundation::RunLoop::main().setWaitSource(nullptr);
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        network_->wakeup();
        if (thread_.joinable()) thread_.join();
        // Whatever still runs is dropped without completions.
        main_.reset();
        network_.reset();
        for (auto& t : incoming_) t->stopTimer();
        incoming_.clear();
        caches_->running.store(0);
    }

    void submit(std::unique_ptr<Transfer> t) {
        if (t->counted) caches_->running.fetch_add(1);
        // A trust evaluator always runs on the network thread, never on the main thread; so does
        // a long poll, which would hold up the main thread's batch.
        if (t->completesOnMainQueue() && !t->tls.trustEvaluator && !t->request.longPoll) {
            if (foundation::isMainThread()) {
                main_->start(std::move(t));
            } else {
                // Its reply is handled on the main thread anyway: it goes out from there too,
                // on the connection the main thread keeps, and comes back without a hop.
                main_->startFromOtherThread(std::move(t));
            }
            // The network thread keeps an eye on the main thread's transfers; it is woken for
            // that only when it sleeps long.
            if (sleepingLong_.exchange(false)) network_->wakeup();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(t));
        }
        wakeNetworkThread();
    }

    void cancel(TaskId id, NetError::Code code) {
        main_->cancel(id, code);
        {
            std::lock_guard lock(mutex_);
            cancels_.emplace_back(id, code);
        }
        wakeNetworkThread();
    }

    std::size_t running() const { return caches_->running.load(); }

private:
    // After queueing work for the network thread: only a thread that sleeps (or is about to)
    // needs the wake-up; a busy one finds the work when it next looks.
    void wakeNetworkThread() {
        if (networkPolling_.load()) network_->wakeup();
    }

    void run() {
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> incoming;
            std::vector<std::pair<TaskId, NetError::Code>> cancels;
            {
                std::lock_guard lock(mutex_);
                if (stop_) break;
                incoming.swap(incoming_);
                cancels.swap(cancels_);
            }
            for (auto& t : incoming) network_->add(std::move(t));
            for (const auto& [id, code] : cancels) network_->cancel(id, code);
            network_->perform();
            main_->driveIfStalled();
            // While the main thread has transfers, look in on them now and then.
            // (Announced first, so that a transfer the main thread starts meanwhile wakes it.)
            auto wait = std::chrono::milliseconds(1000);
            sleepingLong_.store(true);
            if (main_->busy()) {
                sleepingLong_.store(false);
                wait = MainThreadBatch::kStall;
            }
            // Announced before the last look at the queues, so that work queued after that look
            // wakes the poll (see wakeNetworkThread).
            networkPolling_.store(true);
            bool queued = false;
            {
                std::lock_guard lock(mutex_);
                queued = stop_ || !incoming_.empty() || !cancels_.empty();
            }
            if (!queued) network_->poll(static_cast<int>(wait.count()));
            networkPolling_.store(false);
        }
    }

    // Declared in the order they go: the caches outlive both sets of transfers.
    std::shared_ptr<SharedCaches> caches_;
    std::unique_ptr<TransferSet> network_;  // driven on the network thread, except by ~Engine
    std::unique_ptr<MainThreadTransfers> main_;
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<Transfer>> incoming_;
    std::vector<std::pair<TaskId, NetError::Code>> cancels_;
    bool stop_ = false;
    std::atomic<bool> sleepingLong_{false};
    std::atomic<bool> networkPolling_{false};
    std::thread thread_;
};

namespace {
struct ClientState {
    std::mutex mutex;
    std::shared_ptr<HTTPClient::Engine> engine;
    HTTPHeaders defaults;
    std::atomic<HTTPClient::TaskId> nextId{1};
};
ClientState& state() {
    static auto* s = new ClientState();
    return *s;
}

// What the settings say for requests that do not say themselves: the CA file ("net.ca_file",
// empty: the system's trust store) and the largest reply ("net.max_reply_bytes").
struct ConfiguredLimits {
    std::string caFile;
    std::optional<std::size_t> maxReplyBytes;
};
ConfiguredLimits configuredLimits() {
    static auto* cached = new foundation::EpochCached<ConfiguredLimits>();
    return cached->get([] {
        auto& settings = foundation::Settings::shared();
        ConfiguredLimits limits;
        limits.caFile = settings.getString("net.ca_file");
        const foundation::Value bytes = settings.get("net.max_reply_bytes");
        if (bytes.isInt() && bytes.integerValue() > 0) limits.maxReplyBytes = static_cast<std::size_t>(bytes.integerValue());
        return limits;
    });
}
}  // namespace

HTTPClient& HTTPClient::shared() {
    static auto* client = new HTTPClient();
    return *client;
}

void HTTPClient::shutDown() {
    std::shared_ptr<Engine> old;
    {
        std::lock_guard lock(state().mutex);
        old = std::move(state().engine);
    }
    old.reset();  // joins the network thread; running requests are dropped
}

std::shared_ptr<HTTPClient::Engine> HTTPClient::engine() const {
    std::lock_guard lock(state().mutex);
    if (!state().engine) state().engine = std::make_shared<Engine>();
    return state().engine;
}

HTTPClient::TaskId HTTPClient::send(HTTPRequest request, Completion completion, DispatchQueue* queue, TLSOptions tls) {
    auto t = std::make_unique<Transfer>();
    t->id = state().nextId.fetch_add(1);
    t->request = std::move(request);
    t->completion = std::move(completion);
    t->queue = queue;
    t->tls = std::move(tls);
    const ConfiguredLimits configured = configuredLimits();
    if (!t->tls.caFile && !configured.caFile.empty()) t->tls.caFile = configured.caFile;
    t->counted = !t->request.longPoll;
    if (t->request.maxReplyBytes) t->maxReplyBytes = *t->request.maxReplyBytes;
    else if (configured.maxReplyBytes) t->maxReplyBytes = *configured.maxReplyBytes;
    const HTTPHeaders defaults = defaultHeaders();
    for (const auto& [name, value] : defaults.fields())
        if (!t->request.headers.contains(name)) t->request.headers.set(name, value);
    auto eng = engine();
    TaskId id = t->id;
    if (foundation::Clock::shared()->isVirtual() && t->request.timeoutInterval > 0) {
        std::weak_ptr<Engine> weak = eng;
        t->timeoutTimer = foundation::Timer::scheduledTimer(t->request.timeoutInterval, false, [weak, id](foundation::Timer&) {
            if (auto e = weak.lock()) e->cancel(id, NetError::Code::TimedOut);
        });
    }
    eng->submit(std::move(t));
    return id;
}

void HTTPClient::cancel(TaskId id) {
    std::shared_ptr<Engine> running;
    {
        std::lock_guard lock(state().mutex);
        running = state().engine;
    }
    // Without an engine nothing runs (a reset dropped what ran): there is nothing to cancel.
    if (running) running->cancel(id, NetError::Code::Cancelled);
}

void HTTPClient::setDefaultHeaders(HTTPHeaders headers) {
    std::lock_guard lock(state().mutex);
    state().defaults = std::move(headers);
}

HTTPHeaders HTTPClient::defaultHeaders() const {
    std::lock_guard lock(state().mutex);
    return state().defaults;
}

std::size_t HTTPClient::runningCount() const {
    std::lock_guard lock(state().mutex);
    return state().engine ? state().engine->running() : 0;
}

}  // namespace platform::net
