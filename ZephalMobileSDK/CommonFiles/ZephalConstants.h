#pragma once

#include <cstdint>

#include "ZephalMobileSDK/Resources/ZephalResourceNames.h"

// Exported constants of the SDK: user-defaults keys, activity-log levels and events, branding
// defaults, authentication types and the alert tags that the screens share.
namespace zephal {

// User-defaults keys of the SDK's session.
inline constexpr const char* ZEPHAL_SERVERURL = "";  // the server URL lives under the empty key
inline constexpr const char* ZEPHAL_USERID = "zephal_UserId";
inline constexpr const char* ZEPHAL_CLIENTID = "zephal_clientId";
inline constexpr const char* ZEPHAL_SERVER_VERSION = "zephal_server_version";
inline constexpr const char* ZEPHAL_EMAILADDRESS = "zephal_UseremailAddress";
inline constexpr const char* ZEPHAL_MOBILENUMBER = "zephal_UserMobileNumber";
inline constexpr const char* ZEPHAL_REMEMBERME = "zephal_rememberme";
inline constexpr const char* ZEPHAL_ISREFRESHTOKENAPICALLONBRIDGEVCSDK = "ZEPHAL_ISREFRESHTOKENAPICALLONBRIDGEVCSDK";
inline constexpr const char* ZEPHAL_DEVICE_TOKEN_FOR_PUSH_NOTIFICATION = "DEVICE_TOKEN_FOR_PUSH_NOTIFICATION";
// Keys written only by the log-out flush.
inline constexpr const char* ZEPHAL_TOKEN_EXPIRE_DATE = "zephal_token_expire_date";
inline constexpr const char* ZEPHAL_ACCESSTOKEN_DEFAULTS_KEY = "zephal_accesstoken";
inline constexpr const char* ZEPHAL_EXPIRES_IN_DEFAULTS_KEY = "zephal_expires_in";
inline constexpr const char* ZEPHAL_TOKENTYPE_DEFAULTS_KEY = "zephal_tokentype";
// App-state flags.
inline constexpr const char* ZEPHAL_HAS_LAUNCHED_ONCE = "hasLaunchedOnce";
inline constexpr const char* ZEPHAL_IS_APP_ALREADY_RUN_AFTER_UPDATING = "isAppAlreadyRunAfterUpdating";

// Names in the SDK's keychain store.
inline constexpr const char* ZEPHAL_CLIENTSECRET = "zephal_clientsecret";
inline constexpr const char* ZEPHAL_FIRSTACEESSTOKEN = "zephal_accesstokenfirsttimeapprun";
// What the person is told when the device's keychain cannot be read or written (not localised).
inline constexpr const char* ZEPHAL_NO_KEYCHAIN_MESSAGE = "No keychain is available. You may need to restart your device";

// Settings of the SDK's own client-credentials identity.
inline constexpr const char* ZEPHAL_SETTING_CLIENT_ID = "sdk.client_id";
inline constexpr const char* ZEPHAL_SETTING_CLIENT_SECRET = "sdk.client_secret";
inline constexpr const char* ZEPHAL_DEFAULT_SDK_CLIENT_ID = "Xkikyd-Lmiupw";

// Token lifetime: the service's lifetime is shortened by lifetime / this divisor (one tenth).
inline constexpr std::int64_t PERCENTAGE_OF_REDUCED_FROM_EXPIRE_TIME = 10;

// Separator of the fields of a secure-record entry.
inline constexpr const char* ZEPHAL_SECURE_RECORD_SEPARATOR = "~~";

// Activity-log levels (the user-defaults key of each level is the same text).
inline constexpr const char* ZEPHAL_ACTIVITY_LOGGING_TYPE_DEBUG = "Debug";
inline constexpr const char* ZEPHAL_ACTIVITY_LOGGING_TYPE_INFO = "Info";
inline constexpr const char* ZEPHAL_ACTIVITY_LOGGING_TYPE_WARM = "Warm";
inline constexpr const char* ZEPHAL_ACTIVITY_LOGGING_TYPE_ERROR = "Error";
inline constexpr const char* ZEPHAL_ACTIVITY_LOGGING_TYPE_ASSERT = "Assert";
inline constexpr const char* ZEPHAL_ACTIVITY_LOGGING_TYPE_VERBOSE = "Verbose";

// Activity-log events.
inline constexpr const char* ZEPHAL_ACTIVITY_LOGGING_LIFECYCLE_VIEWWILLAPPEAR = "viewWillAppear";
inline constexpr const char* ZEPHAL_ACTIVITY_LOGGING_LIFECYCLE_VIEWDIDAPPEAR = "viewDidAppear";
inline constexpr const char* ZEPHAL_ACTIVITY_LOGGING_LIFECYCLE_VIEWDIDLOAD = "viewDidLoad";
inline constexpr const char* ZEPHAL_ACTIVITY_LOGGING_LIFECYCLE_VIEWDIDDISAPPEAR = "viewDidDisappear";
inline constexpr const char* ZEPHAL_ACTIVITY_LOGGING_CALL_STARTED = "Call Started";
inline constexpr const char* ZEPHAL_ACTIVITY_LOGGING_CALL_SUCCESS = "Call Success";
inline constexpr const char* ZEPHAL_ACTIVITY_LOGGING_CALL_FAILURE = "Call Failure";

// Branding defaults of the thirteen colour levels.
inline constexpr const char* DEFAULT_BRANDING_COLOR_LEVEL_ONE = "#232323";
inline constexpr const char* DEFAULT_BRANDING_COLOR_LEVEL_TWO = "#55cf31";
inline constexpr const char* DEFAULT_BRANDING_COLOR_LEVEL_THREE = "#e03500";
inline constexpr const char* DEFAULT_BRANDING_COLOR_LEVEL_FOUR = "#2bbc00";
inline constexpr const char* DEFAULT_BRANDING_COLOR_LEVEL_FIVE = "#ffffff";
inline constexpr const char* DEFAULT_BRANDING_COLOR_LEVEL_SIX = "#797979";
inline constexpr const char* DEFAULT_BRANDING_COLOR_LEVEL_SEVEN = "#ffb600";
inline constexpr const char* DEFAULT_BRANDING_COLOR_LEVEL_EIGHT = "#f9da00";
inline constexpr const char* DEFAULT_BRANDING_COLOR_LEVEL_NINE = "#b3b3b3";
inline constexpr const char* DEFAULT_BRANDING_COLOR_LEVEL_TEN = "#2f2f2f";
inline constexpr const char* DEFAULT_BRANDING_COLOR_LEVEL_ELEVEN = "#007aff";
inline constexpr const char* DEFAULT_BRANDING_COLOR_LEVEL_TWELVE = "#ccf1c1";
inline constexpr const char* DEFAULT_BRANDING_COLOR_LEVEL_THIRTEEN = "#eda240";

// Authentication types of the enrolment.
inline constexpr const char* AUTHENTICATION_TYPE_NO_AUTHENTICATION = "NO_AUTHENTICATION";
inline constexpr const char* AUTHENTICATION_TYPE_QR_CODE = "QR_CODE";
inline constexpr const char* AUTHENTICATION_TYPE_OTP = "OTP";
inline constexpr const char* AUTHENTICATION_TYPE_OTP_SMS = "SMS_OTP";
inline constexpr const char* AUTHENTICATION_TYPE_OTP_EMAIL = "EMAIL_OTP";
inline constexpr const char* AUTHENTICATION_TYPE_OTP_SMS_EMAIL = "SMS_EMAIL_OTP";
inline constexpr const char* AUTHENTICATION_TYPE_OLD = "AUTH_TYPE_OLD";
inline constexpr const char* RESENT_OTP_TIMER_TIME = "5";
inline constexpr const char* ZEPHAL_GRANT_TYPE = "password";

// Service paths shared by the facade and the requests.
inline constexpr const char* ZEPHAL_ABOUT_QUERY = "/v1/about";
inline constexpr const char* ZEPHAL_DELETE_REGISTER_DEVICE_QUERY = "/v1/authorization/devices";

// Alert tags of the screens.
inline constexpr std::int64_t POP_CONTROLLER_TAG = 333;
inline constexpr std::int64_t POP_SIGN_CANCEL_SUCCESS_TAG = 11;
inline constexpr std::int64_t POP_ON_FAILURE_TAG = 12;
inline constexpr std::int64_t POP_ON_FAILURE_TAG_REGISTERED_A_DEVICE = 13;
inline constexpr std::int64_t REQUEST_TIMEOUT_ALERT_TAG = 0;

// Resource bundle and images: ZephalMobileSDK/Resources/ZephalResourceNames.h.

}  // namespace zephal
