/*
 * Tests three process-wide services reached through shared instances. It checks that the
 * reachability monitor posts a notice only when its status changes, that the crash reporter keeps
 * a bounded log and optional user fields, and that the system log takes lines from several threads
 * at once. Each test ends with env.restart and checks that the state it changed is gone, so none
 * of these keeps anything from one simulated process to the next.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/support/CrashReporter.h"
#include "platform/support/Reachability.h"
#include "platform/support/SystemLog.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::support;
using platform::foundation::NotificationCenter;
using orvella::testing::FreshTest;

class ReachabilityTest : public FreshTest {};

TEST_F(ReachabilityTest, StatusIsSettableAndChangesAreAnnounced) {
    // Repeated calls return the same monitor, which starts as reachable by WiFi.
    auto monitor = Reachability::reachabilityForInternetConnection();
    EXPECT_EQ(monitor, Reachability::reachabilityForInternetConnection());
    EXPECT_EQ(monitor->currentReachabilityStatus(), NetworkStatus::ReachableViaWiFi);
    EXPECT_TRUE(monitor->isReachable());

    std::vector<long long> seen;
    // The observer records the status carried in each notice's userInfo as an integer; the
    // expected 0 and 1 are the two statuses set, in order.
    auto token = NotificationCenter::defaultCenter().addObserver(
        Reachability::kStatusChangedNotification,
        [&](const platform::foundation::Notification& n) { seen.push_back(n.userInfo.get("status").integerValue()); });
    monitor->setCurrentReachabilityStatus(NetworkStatus::NotReachable);
    monitor->setCurrentReachabilityStatus(NetworkStatus::NotReachable);  // no change, no notice
    EXPECT_FALSE(monitor->isReachable());
    monitor->setCurrentReachabilityStatus(NetworkStatus::ReachableViaWWAN);
    EXPECT_TRUE(monitor->isReachable());
    // Removed before the later NotReachable, so that change is not recorded.
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(seen, (std::vector<long long>{0, 1}));

    // Left unreachable on purpose: after restart the monitor is back to its reachable default.
    monitor->setCurrentReachabilityStatus(NetworkStatus::NotReachable);
    env.restart();
    EXPECT_TRUE(Reachability::reachabilityForInternetConnection()->isReachable());
}

class LogsTest : public FreshTest {};

TEST_F(LogsTest, CrashReporterKeepsLinesInOrderWithinItsLimit) {
    auto& reporter = CrashReporter::shared();
    EXPECT_TRUE(reporter.logLines().empty());
    for (std::size_t i = 0; i < CrashReporter::kMaxLines + 2; ++i) reporter.log("line " + std::to_string(i));
    auto lines = reporter.logLines();
    ASSERT_EQ(lines.size(), CrashReporter::kMaxLines);
    EXPECT_EQ(lines.front(), "line 2");
    EXPECT_EQ(lines.back(), "line " + std::to_string(CrashReporter::kMaxLines + 1));
    // A line is kept as given, "%" included.
    reporter.log("ZephalOTPViewController 100% - x");
    EXPECT_EQ(reporter.logLines().back(), "ZephalOTPViewController 100% - x");
}

TEST_F(LogsTest, CrashReporterUserIdentificationAndFreshState) {
    auto& reporter = CrashReporter::shared();
    EXPECT_FALSE(reporter.userEmail().has_value());
    // Each user field is optional, and setting std::nullopt clears it.
    reporter.setUserEmail("user@example.test");
    reporter.setUserName("User");
    reporter.setUserIdentifier("https://127.0.0.1:8443/klnx/service/plq");
    reporter.log("a line");
    EXPECT_EQ(reporter.userEmail(), "user@example.test");
    EXPECT_EQ(reporter.userName(), "User");
    EXPECT_EQ(reporter.userIdentifier(), "https://127.0.0.1:8443/klnx/service/plq");
    reporter.setUserEmail(std::nullopt);
    EXPECT_FALSE(reporter.userEmail().has_value());
    // Restart clears the lines and every user field.
    env.restart();
    EXPECT_TRUE(reporter.logLines().empty());
    EXPECT_FALSE(reporter.userName().has_value());
}

TEST_F(LogsTest, SystemLogTakesLinesFromSeveralThreads) {
    auto& log = SystemLog::shared();
    std::vector<std::thread> threads;
    // Four threads each write 100 numbered lines; all 400 must arrive, and no thread t4 exists.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &log] {
            for (int i = 0; i < 100; ++i) log.write("t" + std::to_string(t) + " " + std::to_string(i));
        });
    }
    for (auto& th : threads) th.join();
    auto lines = log.lines();
    EXPECT_EQ(lines.size(), 400u);
    EXPECT_TRUE(log.contains("t3 99"));
    EXPECT_FALSE(log.contains("t4 0"));
    // Each thread's lines keep their order.
    int last = -1;
    // Lines from thread 2 start with "t2 ", and their numbers must rise, though other threads'
    // lines may fall between them.
    for (const auto& l : lines) {
        if (l.rfind("t2 ", 0) == 0) {
            int n = std::stoi(l.substr(3));
            EXPECT_GT(n, last);
            last = n;
        }
    }
    env.restart();
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
