#include "Orvella_IOS/App/ProgramConfiguration.h"

#include "platform/display/DisplayOptions.h"
#include "platform/foundation/ConfigurationMembers.h"
#include "platform/notify/MessagingClient.h"

namespace orvella {

using platform::foundation::SettingKind;
using platform::foundation::SettingMember;
using platform::foundation::Settings;

namespace {

using platform::display::DisplayOptions;
using platform::notify::MessagingClient;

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
    // A reply larger than this is refused. The largest the app meets in its normal work is a
    // pending request: its XML, in Base64 within the reply, as large as the administration call
    // that made it could bring (the service takes bodies of 256 KiB: a reply of some 350 KiB).
    // A limit under 1 MiB would start without a word and then refuse the app's own replies.
    {"net.max_reply_bytes", SettingKind::WholeNumber, 1024.0 * 1024, 1024.0 * 1024 * 1024},
    {"security", SettingKind::Section},
    {"security.trust_anchors", SettingKind::TextOrTexts},
    // The device profile (platform/device): numbers and flags are read from texts too.
    {"device", SettingKind::Section},
    {"device.machine", SettingKind::Text},
    {"device.system_version", SettingKind::Text},
    {.path = "device.biometry", .kind = SettingKind::Text, .oneOf = "none|touch|face"},
    // Points. The screens are laid out for 375 × 812: on a smaller screen some of their controls
    // lie off it (at 320 × 568 the log-in's fields run past its right edge); a larger one shows
    // them all, up to the largest tablet's screen, 1024 × 1366.
    {"device.screen_width", SettingKind::NumberText, 375, 1024},
    {"device.screen_height", SettingKind::NumberText, 812, 1366},
    {"device.scale", SettingKind::NumberText, 1, 4},
    {"device.native_scale", SettingKind::NumberText, 1, 4},
    {"device.biometry_enrolled", SettingKind::FlagText},
    {"device.passcode_set", SettingKind::FlagText},
    {"device.secure_element", SettingKind::FlagText},
    // The push channel and the notification centre (platform/notify).
    {"notify", SettingKind::Section},
    MessagingClient::kPushURL,
    MessagingClient::kCAFile,
    MessagingClient::kPollWaitSeconds,
    MessagingClient::kRetrySeconds,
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
    if (auto wrong = settings.wrongMember(kMembers)) return wrong;
    return settings.unknownMember(platform::foundation::configurationMembers());
}

}  // namespace orvella
