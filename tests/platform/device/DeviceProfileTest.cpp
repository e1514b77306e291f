/*
 * Tests the shared device profile: its built-in defaults, a fixed-size zero-padded record of the
 * machine name, values read from the "device" settings section, and values set by a test that win
 * over settings until the environment restarts. Settings changed after the profile was fetched
 * still show through its getters.
 */
#include <sys/utsname.h>

#include <cstring>

#include <gtest/gtest.h>

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Settings.h"
#include "support/TestEnvironment.h"

using namespace platform::device;
using platform::foundation::Settings;
using platform::foundation::Value;
using orvella::testing::FreshTest;

using DeviceProfileTest = FreshTest;

TEST_F(DeviceProfileTest, DefaultsDescribeAFaceDeviceWithPasscodeAndNoSecureElement) {
    auto& device = DeviceProfile::current();
    struct utsname info;
    std::memset(&info, 0, sizeof info);
    // uname supplies the host's machine name, and the default profile's machine() must equal it,
    // so this expected value is read at run time rather than written into the test.
    ASSERT_EQ(::uname(&info), 0);
    EXPECT_EQ(device.machine(), std::string(info.machine));
    EXPECT_EQ(device.systemName(), "iOS");
    EXPECT_EQ(device.systemVersion(), "14.8");
    EXPECT_EQ(device.model(), "iPhone");
    Rect bounds = device.screenBounds();
    EXPECT_EQ(bounds.x, 0);
    EXPECT_EQ(bounds.y, 0);
    EXPECT_EQ(bounds.width, 375);
    EXPECT_EQ(bounds.height, 812);
    EXPECT_EQ(device.screenScale(), 3.0);
    EXPECT_EQ(device.screenNativeScale(), 3.0);
    EXPECT_EQ(device.biometry(), BiometryHardware::Face);
    EXPECT_TRUE(device.biometryEnrolled());
    EXPECT_TRUE(device.passcodeSet());
    EXPECT_FALSE(device.secureElement());
}

TEST_F(DeviceProfileTest, MachineFieldIsAZeroFilled256ByteRecord) {
    auto& device = DeviceProfile::current();
    device.setMachine("iPhone10,4");
    auto field = device.machineField();
    EXPECT_EQ(std::string(field.data()), "iPhone10,4");
    // Every byte after the text up to the record's end must be zero, not only the terminator; for
    // "iPhone10,4" that is bytes 10 through size() - 1.
    for (std::size_t i = std::strlen("iPhone10,4"); i < field.size(); ++i) ASSERT_EQ(field[i], '\0') << i;

    // A machine text longer than the record keeps its terminating zero.
    device.setMachine(std::string(300, 'x'));
    // With 300 characters the record keeps the first 255 and puts the zero in byte 255, which is
    // why strlen gives 255.
    field = device.machineField();
    EXPECT_EQ(field[255], '\0');
    EXPECT_EQ(std::strlen(field.data()), 255u);
}

TEST_F(DeviceProfileTest, SettingsSectionProvidesTheProfile) {
    Settings::shared().set("device", Value{{"machine", "iPhone13,2"},
                                           {"system_version", "12.4.1"},
                                           {"screen_width", 414},
                                           {"screen_height", 896},
                                           {"scale", 2.0},
                                           {"native_scale", 2.0},
                                           {"biometry", "touch"},
                                           {"biometry_enrolled", false},
                                           {"passcode_set", false},
                                           {"secure_element", true}});
    auto& device = DeviceProfile::current();
    EXPECT_EQ(device.machine(), "iPhone13,2");
    EXPECT_EQ(std::string(device.machineField().data()), "iPhone13,2");
    EXPECT_EQ(device.systemVersion(), "12.4.1");
    EXPECT_EQ(device.screenBounds().width, 414);
    EXPECT_EQ(device.screenBounds().height, 896);
    EXPECT_EQ(device.screenScale(), 2.0);
    EXPECT_EQ(device.screenNativeScale(), 2.0);
    EXPECT_EQ(device.biometry(), BiometryHardware::Touch);
    EXPECT_FALSE(device.biometryEnrolled());
    EXPECT_FALSE(device.passcodeSet());
    EXPECT_TRUE(device.secureElement());

    // This is set after the profile was already read, yet biometry() reflects it, so the getters
    // see settings as they stand at each call.
    Settings::shared().set("device.biometry", "none");
    EXPECT_EQ(device.biometry(), BiometryHardware::None);
}

TEST_F(DeviceProfileTest, TestValuesWinOverSettingsAndAResetForgetsThem) {
    Settings::shared().set("device.system_version", "11.0");
    auto& device = DeviceProfile::current();
    // The "11.0" setting above is already in place, but this test value takes precedence, so
    // systemVersion() gives "10.3.3".
    device.setSystemVersion("10.3.3");
    // The arguments are width, height, scale and native scale; the 2.5 is the native scale checked
    // below.
    device.setScreen(320, 568, 2.0, 2.5);
    device.setBiometry(BiometryHardware::None, false);
    device.setPasscodeSet(false);
    device.setSecureElement(true);
    EXPECT_EQ(device.systemVersion(), "10.3.3");
    EXPECT_EQ(device.screenBounds().height, 568);
    EXPECT_EQ(device.screenNativeScale(), 2.5);
    EXPECT_EQ(device.biometry(), BiometryHardware::None);
    EXPECT_FALSE(device.passcodeSet());
    EXPECT_TRUE(device.secureElement());

    // After the restart even the "11.0" setting made earlier is not seen: every getter checked
    // here returns the defaults of the first test.
    env.restart();  // a new process: the test's values are gone, the settings are read again
    EXPECT_EQ(DeviceProfile::current().systemVersion(), "14.8");
    EXPECT_EQ(DeviceProfile::current().screenBounds().height, 812);
    EXPECT_FALSE(DeviceProfile::current().secureElement());
    EXPECT_TRUE(DeviceProfile::current().passcodeSet());
}
