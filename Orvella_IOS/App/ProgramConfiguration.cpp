#include "Orvella_IOS/App/ProgramConfiguration.h"

#include "platform/display/DisplayOptions.h"

namespace orvella {

using platform::foundation::SettingKind;
using platform::foundation::SettingMember;
using platform::foundation::Settings;

namespace {

using platform::display::DisplayOptions;

// Each member with the kind and range its reader takes. Where a reader would take more (any
// positive number, say) the range is what makes sense for the setting; a value outside it is a
// mistake in the file, and the program says so instead of running on it or on the default.
constexpr SettingMember kMembers[] = {
    // The SDK (ZephalSDKSingleton, AccessTokenRequest).
    {"sdk", SettingKind::Section},
    {"sdk.client_id", SettingKind::Text},
    {"sdk.client_secret", SettingKind::Text},
    // The main bundle (platform/ui).
    {"app", SettingKind::Section},
    {"app.bundle_identifier", SettingKind::Text},
    // The HTTP client and trust (platform/net, platform/security).
    {"net", SettingKind::Section},
    {"net.ca_file", SettingKind::Text},
    {"net.max_reply_bytes", SettingKind::WholeNumber, 1, 1024.0 * 1024 * 1024},
    {"security", SettingKind::Section},
    {"security.trust_anchors", SettingKind::TextOrTexts},
    // The device profile (platform/device): numbers and flags are read from texts too.
    {"device", SettingKind::Section},
    {"device.machine", SettingKind::Text},
    {"device.system_version", SettingKind::Text},
    {.path = "device.biometry", .kind = SettingKind::Text, .oneOf = "none|touch|face"},
    {"device.screen_width", SettingKind::NumberText, 1, 10000},   // points
    {"device.screen_height", SettingKind::NumberText, 1, 10000},  // points
    {"device.scale", SettingKind::NumberText, 1, 4},
    {"device.native_scale", SettingKind::NumberText, 1, 4},
    {"device.biometry_enrolled", SettingKind::FlagText},
    {"device.passcode_set", SettingKind::FlagText},
    {"device.secure_element", SettingKind::FlagText},
    // The push channel and the notification centre (platform/notify); the stand-in service holds
    // a poll for at most 30 s.
    {"notify", SettingKind::Section},
    {"notify.push_url", SettingKind::Text},
    {"notify.ca_file", SettingKind::Text},
    {"notify.poll_wait_seconds", SettingKind::Number, 1, 30},
    {"notify.retry_seconds", SettingKind::Number, 0.01, 600},
    {"notify.max_delivered_notifications", SettingKind::WholeNumber, 1, 10000},
    // The display (the program, platform/display).
    {"display", SettingKind::Section},
    {"display.enabled", SettingKind::Flag},
    DisplayOptions::kPort,
    DisplayOptions::kRefreshInterval,
    DisplayOptions::kInputWait,
    DisplayOptions::kHeaderDeadline,
    DisplayOptions::kIdleTimeout,
    DisplayOptions::kAnswerDelay,
    DisplayOptions::kPrompt,
    DisplayOptions::kCamera,
    // The account service as the app reaches it (AppSettings).
    {"account", SettingKind::Section},
    {"account.host", SettingKind::Text},
    {"account.base_url", SettingKind::Text},
    {"account.remote_auth_host", SettingKind::Text},
    {"account.client_id", SettingKind::Text},
    {"account.client_secret", SettingKind::Text},
    {"account.hotline", SettingKind::Text},
    {"account.pins", SettingKind::Texts},
};

}  // namespace

std::span<const SettingMember> ProgramConfiguration::members() { return kMembers; }

std::optional<std::string> ProgramConfiguration::problem() {
    auto& settings = Settings::shared();
    if (auto problem = settings.problem()) return problem;
    return settings.wrongMember(kMembers);
}

}  // namespace orvella
