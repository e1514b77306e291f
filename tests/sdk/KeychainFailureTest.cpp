// A keychain that cannot be read or written, as the person meets it: the host opens the SDK and
// sees the no-keychain alert (OK returns to the host's screen), not a refused token; nothing is
// sent to the service, the keychain's files are left byte for byte as they were, and one line
// on standard error names the file and the cause.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/foundation/DataDirectory.h"
#include "platform/net/HTTPClient.h"
#include "platform/security/KeychainStore.h"
#include "support/ui/TestDriver.h"
#include "sdk/HttpServiceFixture.h"
#include "sdk/ScreensTestSupport.h"
#include "support/FileSystemFaults.h"
#include "ZephalMobileSDK/CommonFiles/CustomAlertCardView.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"
#include "ZephalMobileSDK/Screens/ZephalManager.h"

namespace zephal::testing {
namespace {

namespace fs = std::filesystem;
using orvella::testing::snapshotFiles;
using platform::foundation::DataDirectory;
using platform::ui::TestDriver;

const std::vector<std::string> kStoreFiles = {"keychain.db", "keychain.key", "secure-element.key"};

std::string path(const std::string& name) { return DataDirectory::file(name); }
std::size_t sizeOf(const std::string& name) { return static_cast<std::size_t>(fs::file_size(path(name))); }

void truncateTo(const std::string& name, std::size_t size) {
    ASSERT_EQ(::truncate(path(name).c_str(), static_cast<off_t>(size)), 0);
}

// The bytes [from, to) of the file replaced by random ones (the same every run).
void scramble(const std::string& name, std::size_t from, std::size_t to) {
    std::string bytes = *snapshotFiles(DataDirectory::path(), {name})[name].bytes;
    ASSERT_LE(to, bytes.size());
    std::mt19937 random(11);
    for (std::size_t i = from; i < to; ++i) bytes[i] = static_cast<char>(random() & 0xff);
    orvella::testing::writeFileBytes(path(name), bytes);
}

// How the store cannot be used: its files damaged while the app was away, the data directory
// read-only, or the disk full while the app runs or when it starts.
enum class Fault { Files, ReadOnlyDirectory, DiskFull, DiskFullAtStart };

struct Case {
    const char* what;
    Fault fault;
    std::function<void()> damage;  // Fault::Files only
    const char* file;              // the file the line on standard error names
    const char* cause;             // a part of its cause
};

class KeychainFailure : public HttpServiceTest {
protected:
    std::shared_ptr<CustomAlertCardView> shownAlert() const {
        auto alert = session()->customAlertview();
        return alert && alert->superview() == window ? alert : nullptr;
    }
};

TEST_F(KeychainFailure, TheSdkSaysTheKeychainIsNotAvailableAndLeavesItsFilesAlone) {
    const Case cases[] = {
        {"keychain.db cut to half its size", Fault::Files, [] { truncateTo("keychain.db", sizeOf("keychain.db") / 2); },
         "keychain.db", "damaged"},
        {"keychain.db overwritten with random bytes", Fault::Files, [] { scramble("keychain.db", 0, sizeOf("keychain.db")); },
         "keychain.db", "damaged"},
        {"page 2 of keychain.db overwritten", Fault::Files, [] { scramble("keychain.db", 4096, 8192); }, "keychain.db",
         "damaged"},
        {"keychain.key cut short", Fault::Files, [] { truncateTo("keychain.key", 16); }, "keychain.key", "damaged"},
        {"keychain.db emptied beside its key", Fault::Files, [] { truncateTo("keychain.db", 0); }, "keychain.db",
         "is empty"},
        {"keychain.key deleted beside a store with items", Fault::Files, [] { fs::remove(path("keychain.key")); },
         "keychain.key", "is missing"},
        {"the data directory read-only", Fault::ReadOnlyDirectory, nullptr, "keychain.db", "cannot be"},
        {"the disk full", Fault::DiskFull, nullptr, "keychain.db", "cannot be written"},
        // Opening the store writes its log and shared-memory files: a failed write, not a read.
        {"the disk full at the start", Fault::DiskFullAtStart, nullptr, "keychain.db", "cannot be written: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A device with the client secret and a registered user in its keychain.
        orvella::testing::TempDir directory;
        DataDirectory::setPath(directory.path());
        platform::security::KeychainStore::shared().close();
        useServerURL(base());
        ASSERT_TRUE(ZephalSDKKeychainStore::setString(ZEPHAL_CLIENTSECRET, std::string(kHostSecret)));
        signIn("alice", "0123456789abcdef0123456789abcdef");
        service->clearRecordedRequests();
        // A file fault happens while the app is away: the store is opened afresh on it. The
        // disk fills while the store is open.
        if (c.fault != Fault::DiskFull) platform::security::KeychainStore::shared().close();
        if (c.damage) c.damage();
        const auto before = snapshotFiles(DataDirectory::path(), kStoreFiles);

        HostStack host(window);
        auto listener = std::make_shared<RecordingHost>();
        auto manager = std::make_shared<ZephalManager>();
        std::vector<std::string> lines;
        {
            orvella::testing::StandardErrorCapture standardError;
            std::unique_ptr<orvella::testing::ReadOnlyDirectory> readOnly;
            std::unique_ptr<orvella::testing::FileSizeLimit> diskFull;
            if (c.fault == Fault::ReadOnlyDirectory)
                readOnly = std::make_unique<orvella::testing::ReadOnlyDirectory>(directory.path());
            if (c.fault == Fault::DiskFull || c.fault == Fault::DiskFullAtStart)
                diskFull = std::make_unique<orvella::testing::FileSizeLimit>(16);
            manager->openPendingAuthorisation(base(), std::string("alice"), std::string(kHostClientId),
                                              std::string(kHostSecret), host.nav, listener);
            EXPECT_TRUE(env.pump([&] {
                return shownAlert() != nullptr && platform::net::HTTPClient::shared().runningCount() == 0;
            }));
            env.drain();
            lines = standardError.lines();
        }

        auto alert = shownAlert();
        // Nothing is sent with a keychain that cannot keep what the SDK must store. With the disk
        // full the client secret is in the keychain already (it is not written again), so the
        // grant goes out and its client token is the first write the keychain refuses.
        std::vector<std::string> sent;
        for (const auto& r : service->recordedRequests()) sent.push_back(ra::endpointName(r.endpoint));
        EXPECT_EQ(sent, c.fault == Fault::DiskFull ? std::vector<std::string>{ra::endpointName(ra::Endpoint::Authenticate)}
                                                   : std::vector<std::string>{});
        EXPECT_EQ(snapshotFiles(DataDirectory::path(), kStoreFiles), before) << "the files are left as they were";
        platform::security::KeychainStore::shared().close();
        if (!alert) {
            ADD_FAILURE() << "no alert";
            continue;
        }
        EXPECT_EQ(alert->labelMessage()->text(), ZEPHAL_NO_KEYCHAIN_MESSAGE);
        std::vector<std::string> reports;
        for (const auto& line : lines)
            if (line.rfind("keychain: ", 0) == 0) reports.push_back(line);
        EXPECT_EQ(reports.size(), 1u) << ::testing::PrintToString(lines);
        for (const auto& report : reports) {
            EXPECT_EQ(report.rfind("keychain: " + path(c.file) + ": ", 0), 0u) << report;
            EXPECT_NE(report.find(c.cause), std::string::npos) << report;
            EXPECT_EQ(report.find(kHostSecret), std::string::npos);
        }

        // OK returns to the host's screen; the host hears nothing.
        ASSERT_TRUE(landed(TestDriver::tap(alert->buttonOkAlert())));
        env.drain();
        EXPECT_EQ(host.top(), host.home);
        EXPECT_TRUE(listener->calls.empty());
        session()->removeCurrentCustomAlertViews();
    }
    DataDirectory::setPath(env.dataDirectory());
    platform::security::KeychainStore::shared().close();
}

// Storing the text the keychain already holds writes nothing, so it needs no room on the disk;
// another text does, and a refused write leaves the keychain's own text to be read.
TEST_F(KeychainFailure, StoringTheTextTheKeychainHoldsWritesNothing) {
    ASSERT_TRUE(ZephalSDKKeychainStore::setString(ZEPHAL_CLIENTSECRET, std::string(kHostSecret)));
    {
        orvella::testing::StandardErrorCapture standardError;
        orvella::testing::FileSizeLimit full(16);
        EXPECT_TRUE(ZephalSDKKeychainStore::setString(ZEPHAL_CLIENTSECRET, std::string(kHostSecret)));
        EXPECT_FALSE(ZephalSDKKeychainStore::setString(ZEPHAL_CLIENTSECRET, std::string("another secret")));
    }
    EXPECT_EQ(ZephalSDKKeychainStore::string(ZEPHAL_CLIENTSECRET), std::string(kHostSecret));
    platform::security::KeychainStore::shared().close();
}

// The keychain refuses the client token of the SDK's grant (the disk filled after the open):
// the entry flow stops with the no-keychain alert instead of going on without a token.
TEST_F(KeychainFailure, AClientTokenTheKeychainRefusesStopsTheEntryFlow) {
    HostStack host(window);
    auto listener = std::make_shared<RecordingHost>();
    auto manager = std::make_shared<ZephalManager>();
    std::unique_ptr<orvella::testing::FileSizeLimit> diskFull;
    // The disk fills once the service has answered the grant.
    service->script(ra::Endpoint::Authenticate, ra::ScriptedReply::hold());
    manager->openPendingAuthorisation(base(), std::string("alice"), std::string(kHostClientId), std::string(kHostSecret),
                                      host.nav, listener);
    ASSERT_TRUE(env.pump([&] { return service->heldCount() == 1; }));
    {
        orvella::testing::StandardErrorCapture standardError;
        orvella::testing::FileSizeLimit full(16);
        service->releaseHolds();
        EXPECT_TRUE(env.pump([&] { return shownAlert() != nullptr; }));
        env.drain();
    }
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->labelMessage()->text(), ZEPHAL_NO_KEYCHAIN_MESSAGE);
    EXPECT_EQ(alert->buttonOkAlert()->tag(), 0);
    std::vector<std::string> after;
    for (const auto& r : service->recordedRequests()) after.push_back(ra::endpointName(r.endpoint));
    EXPECT_EQ(after.size(), 1u) << "no call after the grant: " << ::testing::PrintToString(after);
}

}  // namespace
}  // namespace zephal::testing
