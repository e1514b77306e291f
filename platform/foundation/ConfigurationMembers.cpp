/*
 * Returns the fixed list of every configuration path the system's programs read, as a span over
 * one constant array. Nothing computes or changes the list at run time: adding a member means
 * adding its string to the array, in its section. The array holds string_views of literals, so it
 * needs no construction at startup and is usable from any static initialiser.
 */
#include "platform/foundation/ConfigurationMembers.h"

namespace platform::foundation {

namespace {

// Paths take one shape: a section's name alone, then "section.member". An array member appears
// three times: as "x.users", as "x.users[]" for its elements, and as "x.users[].field" for each
// field of an element. This gives the list a path for every level of nesting. Entries are grouped
// by section, not sorted, so the list cannot be binary-searched as it stands. The views point at
// string literals, which last for the whole program.
constexpr std::string_view kMembers[] = {
    // The SDK's identity (the app; the remote-authorisation service takes its secret too).
    "sdk", "sdk.client_id", "sdk.client_secret",
    // The app's bundle; the run command's address of the remote-authorisation service and the
    // host's identity, which it gives the account section when it makes it.
    "app", "app.bundle_identifier", "app.server_url", "app.client_id", "app.client_secret",
    // The platform of the app.
    "net", "net.ca_file", "net.max_reply_bytes",
    "security", "security.trust_anchors",
    "device", "device.machine", "device.system_version", "device.biometry", "device.screen_width",
    "device.screen_height", "device.scale", "device.native_scale", "device.biometry_enrolled", "device.passcode_set",
    "device.secure_element",
    "notify", "notify.push_url", "notify.ca_file", "notify.poll_wait_seconds", "notify.retry_seconds",
    "notify.max_delivered_notifications",
    "display", "display.enabled", "display.port", "display.refresh_interval", "display.input_wait",
    "display.header_deadline", "display.idle_timeout", "display.answer_delay", "display.prompt", "display.camera",
    // The account service's section: the app reads how it reaches the service, the service the rest.
    "account", "account.port", "account.host", "account.base_url", "account.remote_auth_host",
    "account.remote_auth_origin", "account.pki_directory", "account.client_id", "account.client_secret",
    "account.hotline", "account.pins", "account.admin_secret",
    "account.users", "account.users[]", "account.users[].user_name", "account.users[].password",
    "account.users[].user_id", "account.users[].email", "account.users[].phone", "account.users[].auth_changed",
    "account.token_lifetime", "account.code_lifetime", "account.lockout_seconds", "account.max_password_attempts",
    "account.max_code_attempts", "account.max_codes_per_window", "account.max_wrong_codes_per_window",
    "account.code_window_seconds", "account.code_cool_off_seconds", "account.password_iterations",
    // The remote-authorisation service's section.
    "remote_auth", "remote_auth.port", "remote_auth.admin_secret", "remote_auth.sdk_client_id",
    "remote_auth.sdk_client_secret", "remote_auth.host_client_id", "remote_auth.host_client_secret",
    "remote_auth.clients", "remote_auth.clients[]", "remote_auth.clients[].client_id",
    "remote_auth.clients[].client_secret", "remote_auth.version", "remote_auth.authentication_methods",
    "remote_auth.users", "remote_auth.users[]", "remote_auth.users[].user_id", "remote_auth.users[].name",
    "remote_auth.users[].email", "remote_auth.users[].phone", "remote_auth.users[].auth_type",
    "remote_auth.users[].device_key_type", "remote_auth.users[].device_key_size",
    "remote_auth.users[].secure_element_required", "remote_auth.users[].biometric_required",
    "remote_auth.access_token_lifetime", "remote_auth.refresh_token_lifetime", "remote_auth.client_token_lifetime",
    "remote_auth.otp_lifetime", "remote_auth.request_lifetime", "remote_auth.cooling_off",
    "remote_auth.request_retention", "remote_auth.code_window_seconds", "remote_auth.code_cool_off_seconds",
    "remote_auth.attempt_limit", "remote_auth.max_codes_per_window", "remote_auth.max_wrong_codes_per_window",
    "remote_auth.max_tokens_per_user", "remote_auth.max_devices_per_user", "remote_auth.max_device_id_length",
    "remote_auth.max_device_name_length", "remote_auth.max_push_token_length", "remote_auth.max_push_tokens_per_user",
    "remote_auth.max_push_polls", "remote_auth.recorded_requests",
    "remote_auth.max_body_bytes", "remote_auth.handshake_timeout", "remote_auth.header_timeout",
    "remote_auth.request_timeout", "remote_auth.write_timeout", "remote_auth.keep_alive_timeout",
    "remote_auth.keep_alive_requests", "remote_auth.max_connections", "remote_auth.listen_backlog",
};

}  // namespace

// The array converts to a span of its full static extent. Because the array has static storage,
// the span stays valid for the life of the program, and callers get read-only views without a
// copy.
std::span<const std::string_view> configurationMembers() { return kMembers; }

}  // namespace platform::foundation
