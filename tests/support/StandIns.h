#pragma once

namespace platform::testing {

// Returns a stand-in of the platform to what a process that has just started finds. The
// shipped stand-ins have no such operation (a running program never needs one); each names this
// struct as a friend, and only the test support defines it. ProcessState::drop uses all of them;
// a test uses one where it starts a stand-in over within a test.
struct StandIns {
    // No delegate, windows or alert views, nothing counted or registered, inactive.
    static void restartApplication();
    // Disconnected, and no delegate, device or registration token, scripted failure or handler.
    static void restartMessagingClient();
    // No delegate, nothing asked, decided, presented, counted or delivered.
    static void restartNotificationCenter();
    // No answers queued, the default answer Succeed, no prompt, the signing point, nothing asked.
    static void restartAuthenticator();
    // Every value a test set forgotten: the settings and defaults apply again.
    static void restartDeviceProfile();
};

}  // namespace platform::testing
