/*
 * Checks the SDK's response models and helpers against small JSON texts parsed by modelJson. The
 * checks cover which keys count as present, how each model converts or keeps decoded values, how a
 * registered-devices reply becomes device records, values kept in the defaults store across
 * restartProcess, and which activity-log lines reach the crash reporter or the system log. Log
 * levels are switched on by flags saved in defaults with saveDataToDefaults. The last two suites
 * derive from SdkTest, whose per-test state the defaults and log checks start from.
 */
#include <gtest/gtest.h>

#include "platform/foundation/JSONSerialization.h"
#include "platform/support/CrashReporter.h"
#include "platform/support/SystemLog.h"
#include "SdkTestSupport.h"
#include "ZephalMobileSDK/CommonFiles/ZephalActivityLogs.h"
#include "ZephalMobileSDK/CommonFiles/DeviceRegistrationSettingsModel.h"
#include "ZephalMobileSDK/Requests/PendingAuthorizationRequestModel.h"
#include "ZephalMobileSDK/Requests/UserprofileModel.h"
#include "ZephalMobileSDK/CommonFiles/KeyValuePairExistance.h"

namespace zephal::testing {
namespace {

using platform::foundation::Date;
using platform::foundation::Value;

// The parse result is dereferenced without a check, so every literal passed here must be valid
// JSON; the root comes back as a Value.
Value modelJson(const char* text) { return *platform::foundation::JSONSerialization::JSONObjectWithData(text); }

TEST(KeyValuePairExistance, NullAndMissingKeysDoNotExist) {
    // Separates null from falsy values: an empty string, zero and false all count as present, and
    // only a JSON null or a missing key counts as absent.
    Value d = modelJson(R"({"null": null, "empty": "", "zero": 0, "false": false})");
    EXPECT_FALSE(isKeyValuePairExist(d, "null"));
    EXPECT_FALSE(isKeyValuePairExist(d, "missing"));
    EXPECT_TRUE(isKeyValuePairExist(d, "empty"));
    EXPECT_TRUE(isKeyValuePairExist(d, "zero"));
    EXPECT_TRUE(isKeyValuePairExist(d, "false"));
    // A value that is not an object has no keys, so the lookup answers false rather than failing.
    EXPECT_FALSE(isKeyValuePairExist(Value("text"), "empty"));
}

TEST(ResponseModels, SettingsKeepTheDecodedValuesUnconverted) {
    // The settings model returns the decoded Values as they came: the string stays a string Value
    // and 256 stays an integer Value.
    auto m = DeviceRegistrationSettingsModel::initWithDictionary(
        modelJson(R"({"device_key_type": "EC", "device_key_size": 256, "secure_element_required": true, "biometric_required": null})"));
    EXPECT_EQ(m->device_key_type(), Value("EC"));
    EXPECT_EQ(m->device_key_size(), Value(256));
    EXPECT_EQ(m->secure_element_required(), Value(true));
    // A JSON null reads as absent, the same as the keys the reply never sent (checked on the next
    // lines).
    EXPECT_TRUE(m->biometric_required().isAbsent());
    EXPECT_TRUE(m->user_Id().isAbsent());
    EXPECT_TRUE(m->status().isAbsent());
    EXPECT_TRUE(m->profile_Id().isAbsent());
    EXPECT_TRUE(m->nextSignersList().empty());
}

TEST(ResponseModels, PackageReadsIntegersBooleansAndDates) {
    struct Case { const char* packageId; const char* unread; std::int64_t id; bool isUnread; };
    // Each row gives raw JSON fragments and the expected results. package_id keeps the leading
    // digits of a string ("123abc" gives 123), and a null or a string starting with a letter
    // ("x1") gives 0. unread is true for "Yes", "yes", "1" and JSON true, and false for "No" and
    // "n".
    const Case cases[] = {
        {R"("123abc")", R"("Yes")", 123, true}, {"null", R"("yes")", 0, true}, {"7", R"("No")", 7, false},
        {R"("x1")", R"("n")", 0, false},        {"8", R"("1")", 8, true},       {"9", "true", 9, true},
    };
    for (const auto& c : cases) {
        // Fragments are spliced in raw, so string cases carry their own quotes in the table; the
        // streamed text names the failing row.
        std::string text = std::string(R"({"package_id": )") + c.packageId + R"(, "unread": )" + c.unread + "}";
        auto m = DocumentPackageInfoModel::initWithDictionary(modelJson(text.c_str()));
        EXPECT_EQ(m->packageId(), c.id) << text;
        EXPECT_EQ(m->unread(), c.isUnread) << text;
    }

    const double march4 = Date::fromUnixTime(1614816000).sinceReferenceDate;  // 2021-03-04 00:00:00 UTC
    auto m = DocumentPackageInfoModel::initWithDictionary(modelJson(
        R"({"uploaded_on": "2021-03-04T11:22:33.500GMT+02:00", "modified_on": "2021-03-04T11:22:33", "package_name": "Contract",
            "next_signer_email": [{"user_email": "a@x.test", "user_name": "A"}, {"user_email": "b@x.test"}, {"user_name": "C"}]})"));
    ASSERT_TRUE(m->uploadedOn().has_value());
    // 11:22:33.500 at GMT+02:00 is 09:22:33.5 UTC, which is 32400 + 1320 + 33.5 = 33753.5 seconds
    // after midnight.
    EXPECT_DOUBLE_EQ(m->uploadedOn()->sinceReferenceDate, march4 + 9 * 3600 + 22 * 60 + 33.5);
    ASSERT_TRUE(m->modifiedOn().has_value());
    // A timestamp with no zone is read as UTC: 39600 + 1320 + 33 = 40953 seconds after midnight.
    EXPECT_DOUBLE_EQ(m->modifiedOn()->sinceReferenceDate, march4 + 11 * 3600 + 22 * 60 + 33);
    EXPECT_EQ(m->packageName(), "Contract");
    EXPECT_EQ(m->packageOwner(), std::nullopt);
    // Each of the three signer objects becomes a model even when a key is missing; the missing key
    // then reads as nullopt.
    ASSERT_EQ(m->nextSignersList().size(), 3u);
    EXPECT_EQ(m->nextSignersList()[0]->userEmail(), "a@x.test");
    EXPECT_EQ(m->nextSignersList()[1]->userName(), std::nullopt);
    EXPECT_EQ(m->nextSignersList()[2]->userName(), "C");
    // The slash-separated day/month form is not a format convertStringToDate accepts.
    EXPECT_EQ(m->convertStringToDate("04/03/2021 11:22"), std::nullopt);

    auto empty = DocumentPackageInfoModel::initWithDictionary(modelJson(R"({"next_signer_email": []})"));
    EXPECT_TRUE(empty->nextSignersList().empty());
}

TEST(ResponseModels, PendingRequestBuildsOnePackageFromANonEmptyObject) {
    // A request_id given as the string "42" converts to 42, while an empty document_package object
    // yields no package.
    auto none = PendingAuthorizationRequestModel::initWithDictionary(modelJson(R"({"request_id": "42", "document_package": {}})"));
    EXPECT_EQ(none->requestId(), 42);
    EXPECT_TRUE(none->documentPackageList().empty());
    auto one = PendingAuthorizationRequestModel::initWithDictionary(
        modelJson(R"({"request_id": 5, "request": "PEE+", "hash_algorithm": "SHA256", "document_package": {"package_id": 3}})"));
    EXPECT_EQ(one->request(), "PEE+");
    EXPECT_EQ(one->hashAlgorithm(), "SHA256");
    ASSERT_EQ(one->documentPackageList().size(), 1u);
    EXPECT_EQ(one->documentPackageList()[0]->packageId(), 3);
    // An array under document_package is not turned into packages; only the object form is.
    auto list = PendingAuthorizationRequestModel::initWithDictionary(modelJson(R"({"document_package": [1, 2]})"));
    EXPECT_TRUE(list->documentPackageList().empty());
}

TEST(ResponseModels, ProfileWithOnlyAnEmail) {
    // A null user_name gives nullopt, as the keys left out do.
    auto m = UserprofileModel::initWithDictionary(modelJson(R"({"user_email": "u@x.test", "user_name": null})"));
    EXPECT_EQ(m->user_email(), "u@x.test");
    EXPECT_EQ(m->user_name(), std::nullopt);
    EXPECT_EQ(m->user_Id(), std::nullopt);
    EXPECT_EQ(m->user_mobile(), std::nullopt);
    EXPECT_TRUE(m->nextSignersList().empty());
}

TEST(BaseScreenHelpers, RegisteredDevicesReplyBecomesDeviceRecords) {
    // Only a top-level array gives records: a string, an empty array or a single object each give
    // an empty list.
    EXPECT_TRUE(ZephalBaseViewController::getRegisteredDevicesModel(Value("error text")).empty());
    EXPECT_TRUE(ZephalBaseViewController::getRegisteredDevicesModel(modelJson("[]")).empty());
    EXPECT_TRUE(ZephalBaseViewController::getRegisteredDevicesModel(modelJson(R"({"device_id": "d"})")).empty());
    // Each array element becomes one record. The second element has no booleans and a null name,
    // and its missing flags read as false and nullopt.
    auto devices = ZephalBaseViewController::getRegisteredDevicesModel(modelJson(
        R"([{"device_id": "d1", "device_name": "Phone", "secure_element": true, "biometric": false},
            {"device_id": "d2", "device_name": null}])"));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->deviceId(), "d1");
    EXPECT_EQ(devices[0]->deviceName(), "Phone");
    EXPECT_TRUE(devices[0]->secureElement());
    // touchId reflects the reply's "biometric" key.
    EXPECT_FALSE(devices[0]->touchId());
    EXPECT_EQ(devices[1]->deviceId(), "d2");
    EXPECT_EQ(devices[1]->deviceName(), std::nullopt);
    EXPECT_FALSE(devices[1]->secureElement());
    EXPECT_TRUE(devices[1]->deviceObjectsList().isAbsent());
}

class UserDefaultsHelpers : public SdkTest {};

TEST_F(UserDefaultsHelpers, ValuesStoredUnchangedAndAbsentRemoves) {
    ZephalBaseViewController::saveDataToDefaults(Value("https://127.0.0.1/klnx/service/plq"), "");
    EXPECT_EQ(ZephalBaseViewController::getDataFromDefaults(""), Value("https://127.0.0.1/klnx/service/plq"));
    ZephalBaseViewController::saveDataToDefaults(Value("6.5"), "zephal_server_version");
    // Saving an absent Value removes the key instead of storing a null, so the value saved just
    // before is gone.
    ZephalBaseViewController::saveDataToDefaults(Value(), "zephal_server_version");
    EXPECT_TRUE(ZephalBaseViewController::getDataFromDefaults("zephal_server_version").isAbsent());
    // A number comes back as the same integer Value, not turned into text.
    ZephalBaseViewController::saveDataToDefaults(Value(12), "n");
    EXPECT_EQ(ZephalBaseViewController::getDataFromDefaults("n"), Value(12));
    // The stored value survives restartProcess, so defaults persist beyond the process.
    restartProcess();
    EXPECT_EQ(ZephalBaseViewController::getDataFromDefaults(""), Value("https://127.0.0.1/klnx/service/plq"));
}

// A screen whose class name the activity lines carry.
class OtpScreen : public platform::foundation::Object {
public:
    // Each activity line starts with this class name.
    std::string className() const override { return "ZephalOTPViewController"; }
};

class ActivityLogs : public SdkTest {};

TEST_F(ActivityLogs, LinesAreWrittenOnlyForEnabledLevels) {
    auto& reporter = platform::support::CrashReporter::shared();
    OtpScreen screen;
    // With no level flag saved in defaults, nothing reaches the crash reporter.
    ZephalActivityLogs::loggingLifeCycleViewWillAppear(&screen, Value("Debug"));
    EXPECT_TRUE(reporter.logLines().empty());

    // Saving true under "Debug" enables that level. The next call passes "debug", which still
    // logs, so the level lookup ignores case while the line keeps the spelling passed.
    ZephalBaseViewController::saveDataToDefaults(Value(true), "Debug");
    ZephalActivityLogs::loggingLifeCycleViewWillAppear(&screen, Value("Debug"));
    ZephalActivityLogs::loggingLifeCycleViewDidDisappear(&screen, Value("debug"));
    ZephalActivityLogs::loggingApiCallStarted(&screen, Value("Debug"), Value("OTP Generation Request"));
    ZephalActivityLogs::loggingCustomMessage(&screen, Value("Debug"), Value("100% done"));
    ZephalActivityLogs::loggingApiCallFailure(&screen, Value("Info"), Value("general"));  // Info is off
    ZephalActivityLogs::loggingLifeCycleViewDidLoad(&screen, Value("Warn"));             // no such level
    // Lines read "<class> <level> - <message>", and the API-call helpers add " Call Started", "
    // Call Success" or " Call Failure" after the call name.
    EXPECT_EQ(reporter.logLines(), (std::vector<std::string>{
                                       "ZephalOTPViewController Debug - viewWillAppear",
                                       "ZephalOTPViewController debug - viewDidDisappear",
                                       "ZephalOTPViewController Debug - OTP Generation Request Call Started",
                                       "ZephalOTPViewController Debug - 100% done",
                                   }));

    reporter.clearLog();
    // Debug is switched off by removing its flag. Info is switched on by the string "true", and
    // the made-up level "Warm" by "YES", which the lower-case "warm" call then matches.
    ZephalBaseViewController::saveDataToDefaults(Value(), "Debug");
    ZephalBaseViewController::saveDataToDefaults(Value("true"), "Info");
    ZephalBaseViewController::saveDataToDefaults(Value("YES"), "Warm");
    ZephalActivityLogs::loggingApiCallSuccess(&screen, Value("Debug"), Value("x"));
    ZephalActivityLogs::loggingApiCallFailure(&screen, Value("Info"), Value("general"));
    // An absent call name is printed as "(null)".
    ZephalActivityLogs::loggingApiCallSuccess(&screen, Value("warm"), Value());
    // The locally-custom message goes only to the system log, which is why the crash reporter list
    // has two lines.
    ZephalActivityLogs::loggingLocallyCustomMessage(&screen, Value("Info"), Value("local"));
    EXPECT_EQ(reporter.logLines(), (std::vector<std::string>{"ZephalOTPViewController Info - general Call Failure",
                                                             "ZephalOTPViewController warm - (null) Call Success"}));
    EXPECT_TRUE(platform::support::SystemLog::shared().contains("ZephalOTPViewController Info - local"));
    // For this input getAPICallName returns an empty string.
    EXPECT_EQ(ZephalActivityLogs().getAPICallName(Value("anything")), "");
}

}  // namespace
}  // namespace zephal::testing
