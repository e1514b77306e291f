/*
 * Tests KDCompactDeviceInfo's answers against the DeviceProfile the tests set: model-code lookup,
 * secure-enclave support by model and OS version, screen class and display zoom, and face and
 * touch biometry from hardware and enrolment. It also checks OS version comparison and
 * Utils::modelIdentifier. Each test changes profile fields and then queries the shared instance.
 * Answers change within a loop as the profile changes, so they follow the profile as it stands at
 * each call.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Keystead/KDCompactDeviceInfo.h"
#include "Keystead/Utils.h"
#include "platform/device/DeviceProfile.h"
#include "support/TestEnvironment.h"

namespace {

using keystead::DeviceSize;
using keystead::DeviceVersion;
using keystead::KDCompactDeviceInfo;
using platform::device::BiometryHardware;
using platform::device::DeviceProfile;

// info() gives the shared instance; profile() gives the current device profile that every test
// edits.
class DeviceFactsTest : public orvella::testing::FreshTest {
protected:
    KDCompactDeviceInfo& info() { return *KDCompactDeviceInfo::shared(); }
    DeviceProfile& profile() { return DeviceProfile::current(); }
};

TEST_F(DeviceFactsTest, SharedInstanceIsOneObjectWithTheWholeTable) {
    // Each call returns the same pointer, and the table has 106 entries. A separately built
    // instance holds an equal table.
    EXPECT_EQ(KDCompactDeviceInfo::shared(), KDCompactDeviceInfo::shared());
    EXPECT_EQ(info().deviceNamesByCode().size(), 106u);
    KDCompactDeviceInfo plain;
    EXPECT_EQ(plain.deviceNamesByCode(), info().deviceNamesByCode());
}

struct ModelCase {
    const char* machine;
    long version;
    const char* name;
    bool secureEnclave;  // on OS 9 or later
};

TEST_F(DeviceFactsTest, ModelTableNamesAndSecureEnclave) {
    // Codes missing from the table give -111 and "Unknown Device" and count as secure-enclave
    // capable at OS 14.8. Lookup is exact, so a change of case or separator misses.
    const ModelCase cases[] = {
        {"iPhone10,4", 14, "iPhone 8", true},
        {"iPhone11,4", 20, "iPhone XS Max China", true},
        {"x86_64", 1, "Simulator", false},
        {"i386", 1, "Simulator", false},
        {"iPhone8,4", 17, "iPhone SE", true},
        {"iPhone5,3", 6, "iPhone 5C", false},
        {"iPhone6,1", 7, "iPhone 5S", true},
        {"iPhone3,1", 3, "iPhone 4", false},
        {"iPad4,6", 107, "iPad Mini 2", false},
        {"iPad4,7", 109, "iPad Mini 3", true},
        {"iPad6,7", 111, "iPad Pro 12.9 inch", true},
        {"iPad7,1", 114, "iPad Pro 12.9 inch", true},
        {"iPad8,5", 117, "iPad Pro 12.9", true},
        {"iPad13,2", 124, "iPad Air 4", true},
        {"iPod7,1", 205, "iPod Touch 6th Gen", false},
        {"iPod9,1", 206, "iPod Touch 7th Gen", true},
        {"iPhone13,4", 28, "iPhone 12 Pro Max", true},
        // Not in the table: later models, other simulator hosts, case or punctuation changes.
        {"iPhone14,2", -111, "Unknown Device", true},
        {"arm64", -111, "Unknown Device", true},
        {"iphone10,4", -111, "Unknown Device", true},
        {"iPhone10.4", -111, "Unknown Device", true},
        {"", -111, "Unknown Device", true},
        {"iPhone\xff", -111, "Unknown Device", true},  // not UTF-8
    };
    // 14.8 is past the OS 9 limit, so in this loop only the model decides secure-enclave support.
    profile().setSystemVersion("14.8");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        profile().setMachine(c.machine);
        EXPECT_EQ(static_cast<long>(info().deviceVersion()), c.version);
        EXPECT_EQ(info().deviceNameString(), std::optional<std::string>(c.name));
        EXPECT_EQ(info().deviceSupportSecureEnclave(), c.secureEnclave);
    }
}

TEST_F(DeviceFactsTest, NoSecureEnclaveBeforeOsNine) {
    // A supporting model from the table and an unknown code both go from false at 8.4.1 to true at
    // "9", so the limit includes 9 itself.
    for (const char* machine : {"iPhone6,1", "iPod9,1", "iPhone14,2"}) {
        profile().setMachine(machine);
        profile().setSystemVersion("8.4.1");
        EXPECT_FALSE(info().deviceSupportSecureEnclave()) << machine;
        profile().setSystemVersion("9");
        EXPECT_TRUE(info().deviceSupportSecureEnclave()) << machine;
    }
}

TEST_F(DeviceFactsTest, NamesOfRawValues) {
    // deviceName takes a raw value. 101, 2 and 0 give no name, while -111 and 121 do.
    EXPECT_EQ(info().deviceName(101), std::nullopt);
    EXPECT_EQ(info().deviceName(2), std::nullopt);
    EXPECT_EQ(info().deviceName(0), std::nullopt);
    EXPECT_EQ(info().deviceName(-111), std::optional<std::string>("Unknown Device"));
    EXPECT_EQ(info().deviceName(121), std::optional<std::string>("iPad Pro 11 Inch 2"));
    const char* sizes[] = {"Unknown Size", "3.5 inch", "4 inch", "4.7 inch", "5.5 inch", "5.8 inch", "6.1 inch", "6.5 inch"};
    // Size names exist for 0 through 7; 8 and -1 give none.
    for (long i = 0; i < 8; ++i) EXPECT_EQ(info().deviceSizeName(i), std::optional<std::string>(sizes[i]));
    EXPECT_EQ(info().deviceSizeName(8), std::nullopt);
    EXPECT_EQ(info().deviceSizeName(-1), std::nullopt);
}

struct ScreenCase {
    double width, height, scale, nativeScale;
    const char* version;
    long resolution;
    bool zoomed;
    long size;
};

TEST_F(DeviceFactsTest, ScreenClassesAndDisplayZoom) {
    // From OS 8 the orientation does not matter. 414x896 is split by scale (2 gives 6, 3 gives 7,
    // 2.5 gives none), and 390x844 is not recognised. In the two zoom rows, the size class is one
    // step above the resolution class. 414x736 with the same 3.0/2.61 scales is not zoomed, so the
    // scales alone do not decide zoom.
    const ScreenCase cases[] = {
        {375, 812, 3.0, 3.0, "14.8", 5, false, 5},
        {812, 375, 3.0, 3.0, "14.8", 5, false, 5},  // landscape
        {414, 896, 2.0, 2.0, "14.8", 6, false, 6},
        {414, 896, 3.0, 3.0, "14.8", 7, false, 7},
        {414, 896, 2.5, 2.5, "14.8", 0, false, 0},
        {390, 844, 3.0, 3.0, "14.8", 0, false, 0},
        {320, 480, 2.0, 2.0, "14.8", 1, false, 1},
        {320, 568, 2.0, 2.0, "14.8", 2, false, 2},
        {320, 568, 2.0, 2.34, "14.8", 2, true, 3},  // zoomed 4.7 inch
        {375, 667, 2.0, 2.0, "14.8", 3, false, 3},
        {375, 667, 3.0, 2.61, "14.8", 3, true, 4},  // zoomed 5.5 inch
        {414, 736, 3.0, 2.61, "14.8", 4, false, 4},
        // Before OS 8 the height alone counts, whatever the orientation.
        {568, 320, 2.0, 2.0, "7.1", 0, false, 0},
        {320, 568, 2.0, 2.0, "7.1", 2, false, 2},
    };
    for (const auto& c : cases) {
        // The trace names size, scale and OS version, since the expected values depend on all
        // three.
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " @" + std::to_string(c.scale) + " OS " + c.version);
        profile().setSystemVersion(c.version);
        profile().setScreen(c.width, c.height, c.scale, c.nativeScale);
        EXPECT_EQ(static_cast<long>(info().resolutionSize()), c.resolution);
        EXPECT_EQ(info().isZoomed(), c.zoomed);
        EXPECT_EQ(static_cast<long>(info().deviceSize()), c.size);
    }
}

struct BiometryCase {
    BiometryHardware hardware;
    bool enrolled;
    const char* version;
    bool faceID;
    bool touchID;
};

TEST_F(DeviceFactsTest, FaceAndTouchID) {
    // Face ID needs the hardware, enrolment and OS 11 or later. Touch ID needs the hardware and
    // enrolment with no OS check.
    const BiometryCase cases[] = {
        {BiometryHardware::Face, true, "14.8", true, false},
        {BiometryHardware::Face, true, "10.3.3", false, false},  // Face ID needs OS 11
        {BiometryHardware::Face, true, "11.0", true, false},
        {BiometryHardware::Face, false, "14.8", false, false},   // not enrolled
        {BiometryHardware::Touch, true, "14.8", false, true},
        {BiometryHardware::Touch, true, "10.3.3", false, true},  // no OS test for Touch ID
        {BiometryHardware::Touch, false, "14.8", false, false},
        {BiometryHardware::None, false, "14.8", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.enrolled ? " enrolled" : " not enrolled"));
        profile().setSystemVersion(c.version);
        profile().setBiometry(c.hardware, c.enrolled);
        EXPECT_EQ(info().deviceSupportFaceID(), c.faceID);
        EXPECT_EQ(info().deviceSupportTouchID(), c.touchID);
    }
}

struct VersionCase {
    const char* os;
    const char* given;
    bool equal, greater, greaterOrEqual, less, lessOrEqual;
};

TEST_F(DeviceFactsTest, VersionComparisonsCompareNumbersByValue) {
    // Parts compare as numbers, so 6.10 is above 6.9 and 14.8 is below 14.10. "11.0" counts as
    // greater than "11", not equal.
    const VersionCase cases[] = {
        {"11.0", "11", false, true, true, false, false},
        {"10.3.3", "9.0", false, true, true, false, false},
        {"9.0", "10.3.3", false, false, false, true, true},
        {"12.4", "12.4", true, false, true, false, true},
        {"6.10", "6.9", false, true, true, false, false},
        {"14.8", "14.10", false, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.os) + " vs " + c.given);
        profile().setSystemVersion(c.os);
        EXPECT_EQ(info().versionEqualTo(c.given), c.equal);
        EXPECT_EQ(info().versionGreaterThan(c.given), c.greater);
        EXPECT_EQ(info().versionGreaterThanOrEqualTo(c.given), c.greaterOrEqual);
        EXPECT_EQ(info().versionLessThan(c.given), c.less);
        EXPECT_EQ(info().versionLessThanOrEqualTo(c.given), c.lessOrEqual);
    }
}

TEST_F(DeviceFactsTest, ModelIdentifierPrefersTheSimulatedModel) {
    keystead::Utils utils;
    ::unsetenv("SIMULATOR_MODEL_IDENTIFIER");
    profile().setMachine("iPhone12,1");
    EXPECT_EQ(utils.modelIdentifier(), "iPhone12,1");  // no trailing NULs of the 256-byte field
    ::setenv("SIMULATOR_MODEL_IDENTIFIER", "iPhone13,2", 1);
    EXPECT_EQ(utils.modelIdentifier(), "iPhone13,2");
    profile().setMachine("x86_64");
    EXPECT_EQ(utils.modelIdentifier(), "iPhone13,2");
    EXPECT_EQ(static_cast<long>(info().deviceVersion()), 1);  // the model table reads the machine field
    ::unsetenv("SIMULATOR_MODEL_IDENTIFIER");
    EXPECT_EQ(utils.modelIdentifier(), "x86_64");
    profile().setMachine("\tiPhone\xc3\xa9\x01");  // control characters trimmed, other bytes shown as '?'
    EXPECT_EQ(utils.modelIdentifier(), "iPhone??");
}

}  // namespace
