// A soak of approvals by push, run by hand (not part of CI): the two stand-in service programs
// and the real program Orvella_IOS with its display, each in a process of its own, and a person
// at the display who approves one pushed request after another as the recipe does:
// create the request (the service pushes it), wait for AUTHORISE with its text, tap it, allow
// the key prompt, wait for the service to hold the request AUTHORISED. The next request is
// created the moment the service holds the last one AUTHORISED, so its push meets the app while
// the follow-up fetch and the return to Home of the last one are under way.
//
//   soak_approval [--approvals N] [--timeout SECONDS] [--keep-going] [--hold] [--program PATH]
//
// Before the approvals the person logs in, types the one-time code, registers the device
// (allowing the key prompt) and logs out and in again, so that Home registers the push token.
// An approval is lost when its request never shows with AUTHORISE within the time-out, stalled
// when the person allowed the prompt but the service does not hold it AUTHORISED within the
// time-out. The soak stops at the first one unless --keep-going (the app shows the oldest
// pending request first, so a request left pending can make the ones after it count as lost
// too); --hold then keeps every process running (the program's id printed) until SIGINT, for a
// debugger.
//
// Every 100 approvals it samples the program's resident memory (VmRSS) and prints it with the
// median time of those approvals; at the end the count approved, lost and stalled, and the
// memory's slope in KiB per 100 approvals after the first 100 (least squares over the samples
// from 100 on). To reproduce a loaded phone, pin everything to two cores beside two busy loops:
//
//   taskset -c 0 sh -c 'while :; do :; done' & taskset -c 1 sh -c 'while :; do :; done' &
//   taskset -c 0,1 build/bin/soak_approval --approvals 10000
//
// The machine's load shows in the times, not in the counts.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <unistd.h>

#include "bench/ChildProcess.h"
#include "bench/DisplayPerson.h"
#include "e2e/DisplayClient.h"
#include "platform/foundation/OpenSSLHandles.h"
#include "services/pki/TestPki.h"
#include "support/TestEnvironment.h"

namespace {

using json = nlohmann::json;
using orvella_bench::ChildProcess;
using orvella_bench::Clock;
using orvella_bench::Connection;
using orvella_bench::Person;
using orvella::testing::DisplayClient;

constexpr const char* kUser = "alice";
constexpr const char* kPassword = "Alice#2024";
constexpr const char* kSdkClientId = "Xkikyd-Lmiupw";
constexpr const char* kHostClientId = "soak-host";
// What the pending-authorisation screen's button says.
constexpr const char* kAuthorise = "AUTHORISE";
// How long the display shows the key prompt before it takes an answer (its double-tap interval),
// and so how long the person reads it. Shorter than a person's 0.5 s: the soak is about the
// approvals' road, not about reading, and ten thousand of them would wait 80 minutes more.
constexpr double kReadingTime = 0.05;
constexpr int kSampleEvery = 100;
using orvella_bench::randomHex;

// Base64 SHA-256 of the certificate's SubjectPublicKeyInfo: the app's pin of it.
std::string pinOf(const std::string& certificatePem) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(certificatePem.c_str(), "r"), &std::fclose);
    if (!f) return {};
    platform::ossl::X509Ptr cert(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
    unsigned char* der = nullptr;
    const int length = cert ? i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der) : 0;
    if (length <= 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(der, static_cast<std::size_t>(length), digest, &size, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(size))));
    return out;
}

// The resident memory of a process in KiB (0 when it cannot be read).
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The least-squares slope of y over x, times `per`.
double slope(const std::vector<std::pair<double, double>>& points, double per) {
    if (points.size() < 2) return 0;
    double mx = 0, my = 0;
    for (const auto& [x, y] : points) {
        mx += x;
        my += y;
    }
    mx /= static_cast<double>(points.size());
    my /= static_cast<double>(points.size());
    double sxy = 0, sxx = 0;
    for (const auto& [x, y] : points) {
        sxy += (x - mx) * (y - my);
        sxx += (x - mx) * (x - mx);
    }
    return sxx > 0 ? sxy / sxx * per : 0;
}

// The administration calls of the remote-authorisation service, on a kept connection.
class Administration {
public:
    Administration(std::string base, const std::string& caFile, std::string secret)
        : base_(std::move(base)), secret_(std::move(secret)), connection_(caFile) {}

    // The new request's id and how many push tokens it was pushed to.
    std::optional<std::pair<std::string, int>> createRequest(const std::string& text, std::string& why) {
        auto r = call("POST", "/admin/requests", json{{"user_id", kUser}, {"display_text", text}}.dump(), why);
        if (!r) return std::nullopt;
        return std::make_pair(r->value("transaction_id", std::string()), r->value("pushed_to", 0));
    }

    std::string status(const std::string& id, std::string& why) {
        auto r = call("GET", "/admin/requests/" + id, "", why);
        return r ? r->value("status", std::string()) : std::string();
    }

    std::string smsCode(std::string& why) {
        auto r = call("GET", std::string("/admin/users/") + kUser + "/codes", "", why);
        return r ? r->value("sms_otp", std::string()) : std::string();
    }

private:
    std::optional<json> call(const std::string& method, const std::string& path, const std::string& body, std::string& why) {
        auto r = connection_.call(method, base_ + path, {"X-Admin-Secret: " + secret_, "Content-Type: application/json"}, body, why);
        if (!r) return std::nullopt;
        json reply = json::parse(r->body, nullptr, false);
        if (r->status != 200 || !reply.is_object()) {
            why = method + " " + path + ": " + std::to_string(r->status) + " " + r->body;
            return std::nullopt;
        }
        return reply;
    }

    std::string base_, secret_;
    Connection connection_;
};

struct Options {
    int approvals = 10000;
    double timeout = 30;
    bool keepGoing = false;
    bool hold = false;
    std::string program = ORVELLA_PROGRAM;
};

// Waits in real time for the condition, looking every 20 ms.
bool waitUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class Soak {
public:
    explicit Soak(Options options) : options_(std::move(options)) {}

    ~Soak() {
        if (person_) person_->stop();
        // The app first, then the services it talks to.
        app_.stop();
        account_.stop();
        remoteAuth_.stop();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    bool start() {
        char templ[] = "/tmp/soak-approval-XXXXXX";
        if (!::mkdtemp(templ)) return failed("no temporary directory");
        dir_ = templ;
        const std::string pkiDir = dir_ + "/remote-auth/pki";
        auto pki = services::pki::TestPki::generate(pkiDir);
        if (!pki) return failed("no test PKI");
        caFile_ = pki->rootCertificate;
        config_ = dir_ + "/config.json";
        const std::string sdkSecret = randomHex(24), hostSecret = randomHex(24), adminSecret = randomHex(24);
        json settings{
            {"sdk", {{"client_id", kSdkClientId}, {"client_secret", sdkSecret}}},
            {"net", {{"ca_file", caFile_}}},
            {"security", {{"trust_anchors", json::array({caFile_})}}},
            {"device", {{"machine", "iPhone12,3"}, {"secure_element", true}}},
            {"remote_auth",
             {{"admin_secret", adminSecret},
              {"sdk_client_secret", sdkSecret},
              {"host_client_id", kHostClientId},
              {"host_client_secret", hostSecret},
              {"users", json::array({{{"user_id", kUser}, {"name", "Alice"}, {"email", "alice@example.test"},
                                      {"phone", "+84900000001"}, {"auth_type", "SMS_OTP"}, {"device_key_type", "EC"},
                                      {"device_key_size", 256}, {"secure_element_required", true},
                                      {"biometric_required", false}}})}}},
            {"display", {{"port", 0}, {"answer_delay", kReadingTime}}},
        };
        if (!write(settings)) return failed("the configuration cannot be written");
        auto remoteAuthUrl = remoteAuth_.start({REMOTE_AUTH_SERVICE_PROGRAM, "--data", dir_ + "/remote-auth", "--config", config_,
                                                "--port", "0"},
                                               "listening on ", dir_ + "/remote-auth-output.txt");
        if (!remoteAuthUrl) return failed("the remote-authorisation service did not start");
        base_ = *remoteAuthUrl;
        const std::string origin = base_.substr(0, base_.find('/', base_.find("://") + 3));
        settings["account"] = {{"remote_auth_origin", origin},
                               {"remote_auth_host", origin.substr(origin.find("://") + 3)},
                               {"client_id", kHostClientId},
                               {"client_secret", hostSecret},
                               {"hotline", "1900 0000"},
                               {"admin_secret", randomHex(24)},
                               {"pins", json::array({pinOf(caFile_)})},
                               {"users", json::array({{{"user_name", kUser}, {"password", kPassword}, {"user_id", kUser},
                                                       {"email", "alice@example.test"}, {"phone", "+84900000001"},
                                                       {"auth_changed", 1}}})}};
        if (!write(settings)) return failed("the configuration cannot be written");
        auto accountUrl = account_.start({ACCOUNT_SERVICE_PROGRAM, "--data", dir_ + "/account", "--config", config_, "--pki", pkiDir,
                                          "--port", "0"},
                                         "listening on ", dir_ + "/account-output.txt");
        if (!accountUrl) return failed("the account service did not start");
        settings["account"]["base_url"] = *accountUrl;
        settings["notify"] = {{"push_url", base_ + "/push"}};
        if (!write(settings)) return failed("the configuration cannot be written");
        admin_ = std::make_unique<Administration>(base_, caFile_, adminSecret);

        const std::string home = dir_ + "/app";
        std::filesystem::create_directories(home);
        ::setenv("ORVELLA_HOME", home.c_str(), 1);
        ::setenv("ORVELLA_CONFIG", config_.c_str(), 1);
        auto url = app_.start({options_.program}, "display: ", dir_ + "/app-output.txt");
        if (!url) return failed("the program did not start its display");
        displayUrl_ = *url;
        std::printf("soak: the program runs as pid %d, its display on %s\n", static_cast<int>(app_.pid()), displayUrl_.c_str());
        return road();
    }

    // The approvals; the exit status.
    int run() {
        person_ = std::make_unique<Person>(displayUrl_, kAuthorise, kReadingTime);
        person_->start();
        if (!waitUntil([&] { return person_->following(); }, 10)) {
            std::fprintf(stderr, "soak: the person cannot follow the display\n");
            return 1;
        }
        samples_.emplace_back(0, residentKiB(app_.pid()));
        std::vector<double> times;
        int lost = 0, stalled = 0;
        std::string firstFailure;
        for (int n = 1; n <= options_.approvals; ++n) {
            const std::string text = "Soak approval " + std::to_string(n);
            std::string why;
            const auto created = Clock::now();
            auto request = admin_->createRequest(text, why);
            if (!request) {
                std::fprintf(stderr, "soak: the request %d could not be made: %s\n", n, why.c_str());
                return 1;
            }
            if (request->second == 0) {
                std::fprintf(stderr, "soak: the request %d was pushed to nobody\n", n);
                return 1;
            }
            person_->approve(text);
            const bool authorised = waitUntil([&] { return admin_->status(request->first, why) == "AUTHORISED"; }, options_.timeout);
            if (authorised) {
                times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - created).count());
                ++approved_;
            } else {
                std::string failure;
                const bool allowed = person_->done(&failure) && failure.empty();
                (allowed ? stalled : lost)++;
                const std::string what = std::string(allowed ? "stalled" : "lost") + " at approval " + std::to_string(n) +
                                         " (request " + request->first + " " + admin_->status(request->first, why) + ")" +
                                         (failure.empty() ? "" : ": " + failure);
                std::printf("soak: %s\n", what.c_str());
                if (firstFailure.empty()) firstFailure = what;
                if (!options_.keepGoing) break;
            }
            if (n % kSampleEvery == 0) {
                const long rss = residentKiB(app_.pid());
                samples_.emplace_back(n, rss);
                std::printf("soak: %6d approvals, resident %ld KiB, median %.0f ms of the last %d\n", n, rss,
                            orvella_bench::medianOf(times), kSampleEvery);
                std::fflush(stdout);
                times.clear();
            }
        }
        std::vector<std::pair<double, double>> afterFirst;
        for (const auto& [n, rss] : samples_)
            if (n >= kSampleEvery) afterFirst.emplace_back(n, static_cast<double>(rss));
        std::printf("\nsoak: approved %d of %d; lost %d, stalled %d%s%s\n", approved_, options_.approvals, lost, stalled,
                    firstFailure.empty() ? "" : "; first: ", firstFailure.c_str());
        if (afterFirst.size() >= 2)
            std::printf("soak: resident memory %.0f KiB after %.0f approvals, %.0f KiB after %.0f: %.1f KiB per 100 approvals "
                        "after the first 100 (goal: at most 20)\n",
                        afterFirst.front().second, afterFirst.front().first, afterFirst.back().second, afterFirst.back().first,
                        slope(afterFirst, 100));
        else std::printf("soak: too few memory samples for a slope\n");
        if (lost + stalled > 0 && options_.hold) {
            std::printf("soak: holding; the program is pid %d (SIGINT ends the soak and everything it started)\n",
                        static_cast<int>(app_.pid()));
            std::fflush(stdout);
            ::pause();
        }
        return lost + stalled == 0 && approved_ == options_.approvals ? 0 : 1;
    }

private:
    bool failed(const std::string& what) {
        std::fprintf(stderr, "soak: %s\n", what.c_str());
        return false;
    }

    bool write(const json& settings) {
        const std::string temporary = config_ + ".new";
        {
            std::ofstream out(temporary);
            out << settings.dump(2);
            if (!out) return false;
        }
        std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::error_code ec;
        std::filesystem::rename(temporary, config_, ec);
        return !ec;
    }

    // The person's road up to the first push: log-in, the one-time code, the device's
    // registration behind the key prompt; then log-out and log-in again, whose profile reply
    // has Home register the push token five seconds later (the first log-in's came before the
    // device held a user token).
    bool road() {
        DisplayClient display(env_, displayUrl_);
        auto landed = [](const json& answer) { return answer.value("landed", false) || answer.value("queued", false); };
        auto step = [&](bool ok, const char* what) { return ok || failed(std::string("the road: ") + what); };
        auto allowPrompts = [&] {
            if (auto id = display.prompt()) display.answerPrompt(*id, "allow");
        };
        if (!step(display.waitFor("Đăng nhập"), "no log-in screen")) return false;
        if (!step(landed(display.tap("Tài khoản")), "the account field")) return false;
        display.type(kUser);
        if (!step(landed(display.tap("Mật khẩu")), "the password field")) return false;
        display.type(kPassword);
        if (!step(landed(display.tapImage("ic_check_off")), "remember the account")) return false;
        if (!step(landed(display.tap("Đăng nhập")), "log in")) return false;
        if (!step(display.waitFor("VERIFY"), "no one-time-code screen")) return false;
        std::string code, why;
        waitUntil([&] { return !(code = admin_->smsCode(why)).empty(); }, 30);
        if (!step(!code.empty(), "no one-time code")) return false;
        display.type(code);
        if (!step(landed(display.tap("VERIFY")), "verify")) return false;
        if (!step(waitUntil([&] {
                      allowPrompts();
                      return display.shows("OK");
                  }, 60),
                  "no registration success"))
            return false;
        if (!step(landed(display.tap("OK")), "the success view's OK")) return false;
        if (!step(display.waitFor("There is no pending request."), "no empty pending screen")) return false;
        if (!step(landed(display.tapImage("ZephalMobileBundle.bundle/back_icon_arrow.png")), "back to Home")) return false;
        if (!step(display.waitFor("Trang chủ"), "no Home")) return false;
        if (!step(landed(display.tapImage("ic_menu")), "the menu")) return false;
        if (!step(display.waitFor("Đăng xuất"), "no log-out entry")) return false;
        if (!step(landed(display.tap("Đăng xuất")), "log out")) return false;
        if (!step(display.waitFor("Xác nhận"), "no log-out confirmation")) return false;
        if (!step(landed(display.tap("Xác nhận")), "confirm the log-out")) return false;
        if (!step(display.waitFor("Quên mật khẩu"), "no log-in screen after the log-out")) return false;
        if (!step(landed(display.tap("Mật khẩu")), "the password field again")) return false;
        display.type(kPassword);
        if (!step(landed(display.tap("Đăng nhập")), "log in again")) return false;
        // The profile reply opens the SDK, which finds nothing pending; the push token goes to the
        // service five seconds after that reply. The person goes back to Home meanwhile.
        if (!step(display.waitFor("There is no pending request."), "no pending screen after the second log-in")) return false;
        std::this_thread::sleep_for(std::chrono::seconds(6));
        if (!step(landed(display.tapImage("ZephalMobileBundle.bundle/back_icon_arrow.png")), "back to Home again")) return false;
        return step(display.waitFor("Trang chủ"), "no Home after the second log-in");
    }

    Options options_;
    // The soak's own main queue and HTTP client, for the display client of the road.
    orvella::testing::FreshEnvironment env_;
    std::string dir_, config_, caFile_, base_, displayUrl_;
    ChildProcess remoteAuth_, account_, app_;
    std::unique_ptr<Administration> admin_;
    std::unique_ptr<Person> person_;
    std::vector<std::pair<int, long>> samples_;
    int approved_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App commandLine("Approvals by push through the display of the program, one after another");
    commandLine.add_option("--approvals", options.approvals, "How many approvals")->check(CLI::Range(1, 1000000))->capture_default_str();
    commandLine.add_option("--timeout", options.timeout, "Seconds an approval may take before it counts as lost or stalled")
        ->check(CLI::Range(1.0, 600.0))
        ->capture_default_str();
    commandLine.add_flag("--keep-going", options.keepGoing, "Go on after a lost or stalled approval");
    commandLine.add_flag("--hold", options.hold, "After a lost or stalled approval, keep the processes running until SIGINT");
    commandLine.add_option("--program", options.program, "The program to run")->capture_default_str();
    CLI11_PARSE(commandLine, argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int status = 1;
    {
        Soak soak(options);
        if (soak.start()) status = soak.run();
    }
    curl_global_cleanup();
    return status;
}
