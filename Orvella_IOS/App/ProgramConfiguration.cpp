#include "Orvella_IOS/App/ProgramConfiguration.h"

namespace orvella {

using platform::foundation::SettingKind;
using platform::foundation::SettingMember;
using platform::foundation::Settings;

namespace {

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
    {"net.max_reply_bytes", SettingKind::WholeNumber},
    {"security", SettingKind::Section},
    {"security.trust_anchors", SettingKind::TextOrList},
    // The device profile (platform/device): numbers and flags are read from texts too.
    {"device", SettingKind::Section},
    {"device.machine", SettingKind::Text},
    {"device.system_version", SettingKind::Text},
    {"device.biometry", SettingKind::Text},
    {"device.screen_width", SettingKind::Scalar},
    {"device.screen_height", SettingKind::Scalar},
    {"device.scale", SettingKind::Scalar},
    {"device.native_scale", SettingKind::Scalar},
    {"device.biometry_enrolled", SettingKind::Scalar},
    {"device.passcode_set", SettingKind::Scalar},
    {"device.secure_element", SettingKind::Scalar},
    // The push channel (platform/notify).
    {"notify", SettingKind::Section},
    {"notify.push_url", SettingKind::Text},
    {"notify.ca_file", SettingKind::Text},
    {"notify.poll_wait_seconds", SettingKind::Number},
    {"notify.retry_seconds", SettingKind::Number},
    // The display (the program, platform/display).
    {"display", SettingKind::Section},
    {"display.enabled", SettingKind::Flag},
    {"display.port", SettingKind::WholeNumber},
    {"display.refresh_interval", SettingKind::Number},
    {"display.input_wait", SettingKind::Number},
    {"display.header_deadline", SettingKind::Number},
    {"display.idle_timeout", SettingKind::Number},
    {"display.prompt", SettingKind::Flag},
    {"display.camera", SettingKind::Flag},
    // The account service as the app reaches it (AppSettings).
    {"account", SettingKind::Section},
    {"account.host", SettingKind::Text},
    {"account.base_url", SettingKind::Text},
    {"account.remote_auth_host", SettingKind::Text},
    {"account.client_id", SettingKind::Text},
    {"account.client_secret", SettingKind::Text},
    {"account.hotline", SettingKind::Text},
    {"account.pins", SettingKind::List},
};

}  // namespace

std::span<const SettingMember> ProgramConfiguration::members() { return kMembers; }

std::optional<std::string> ProgramConfiguration::problem() {
    auto& settings = Settings::shared();
    if (auto problem = settings.problem()) return problem;
    return settings.wrongMember(kMembers);
}

}  // namespace orvella
