// The texts behind the SDK's localisation keys, per language.
#include "ZephalMobileSDK/Resources/ZephalMobileBundle.h"

namespace zephal {

namespace {

// Builds the English table on the first call only: a function-local static is initialised once,
// and from C++11 that first initialisation is thread-safe, so callers share one map that lives
// until the program ends and a language nobody asks for is never built.
const std::map<std::string, std::string>& english() {
    // A std::map keeps its keys sorted, so lookups cost a logarithmic number of string
    // comparisons, and a key written twice in this list keeps only its first value. Some texts
    // carry a $ where a caller's value belongs, such as the bit count in the key-size message; the
    // table stores it as written and substitutes nothing.
    static const std::map<std::string, std::string> table = {
        {"ZEPHAL_APP_SETTINGS_ERROR_INVALID_ULR", "The server address is not valid."},
        {"ZEPHAL_COMMON_AUTHORISE", "Authorise"},
        {"ZEPHAL_COMMON_CANCEL", "Cancel"},
        {"ZEPHAL_COMMON_DONE", "Done"},
        {"ZEPHAL_COMMON_ERROR_MSG", "Something went wrong. Please try again."},
        {"ZEPHAL_COMMON_ERROR_RESOURCE_NOT_FOUND", "The requested resource was not found."},
        {"ZEPHAL_COMMON_LOADER_LABEL_LOAD", "Loading..."},
        {"ZEPHAL_COMMON_NEXT", "Next"},
        {"ZEPHAL_COMMON_NO", "No"},
        {"ZEPHAL_COMMON_OK", "OK"},
        {"ZEPHAL_COMMON_RETRY", "Retry"},
        {"ZEPHAL_COMMON_VERIFY", "Verify"},
        {"ZEPHAL_COMMON_YES", "Yes"},
        {"ZEPHAL_DEVICE_NOT_SUPPORT_KEYSIZE_MESSAGE", "This device does not support keys of $ bits."},
        {"ZEPHAL_DEVICE_NOT_SUPPORT_SECURE_ELEMENT_MESSAGE", "This device cannot keep the required key in its secure element."},
        {"ZEPHAL_DEVICE_SETTINGS_MISSING_REQUIRED_DATA", "The device settings are missing required data."},
        {"ZEPHAL_DIALOG_EDIT_SIGNATURE_FIELD_SETTING_MOBILE_NUMBER_REQUIRED_ERROR_MSG", "A mobile number is required."},
        {"ZEPHAL_DIALOG_OTP_EMAIL_NOTE", "Enter the one-time code sent to your e-mail address $."},
        {"ZEPHAL_DIALOG_OTP_NOTE", "Enter the one-time codes sent to your mobile number $ and to your e-mail address"},
        {"ZEPHAL_DIALOG_OTP_SMS_NOTE", "Enter the one-time code sent to your mobile number $."},
        {"ZEPHAL_LOGIN_OTP_DIALOG_TITLE", "Verification"},
        {"ZEPHAL_LOGIN_PAGE_BTN_LABEL_OTP_RESEND", "Resend code"},
        {"ZEPHAL_LOGIN_PAGE_INPUT_MOBILE_NUMBER_NOTE", "Mobile number"},
        {"ZEPHAL_LOGIN_PAGE_INPUT_OTP_EMAIL_PLACEHOLDER", "E-mail code"},
        {"ZEPHAL_LOGIN_PAGE_INPUT_OTP_MOBILE_PLACEHOLDER", "SMS code"},
        {"ZEPHAL_LOGIN_PAGE_INPUT_OTP_PLACEHOLDER", "One-time code"},
        {"ZEPHAL_MAIN_MENU_ABOUT", "About"},
        {"ZEPHAL_MENU_AUTHORISATION_REQUESTS", "Authorisation requests"},
        {"ZEPHAL_MENU_SETTINGS", "Settings"},
        {"ZEPHAL_OTP_DIALOG_ERROR", "The one-time code is not valid."},
        {"ZEPHAL_QR_CODE_INFO_MESSAGE", "Scan the QR code that the service shows you."},
        {"ZEPHAL_QR_CODE_VERIFIED", "The QR code has been verified."},
        {"ZEPHAL_QR_SCAN_TITLE", "Scan QR code"},
        {"ZEPHAL_REMOTE_SIGNING_DEVICE_DEREGISTRATION_CONFIRMATION_MSG", "Do you want to de-register this device?"},
        {"ZEPHAL_REMOTE_SIGNING_DEVICE_DEREGISTRATION_SUCCESSFUL_DELETED_MSG", "This device has been de-registered."},
        {"ZEPHAL_REMOTE_SIGNING_DEVICE_NOT_REGISTERED_MSG", "This device is not registered, so there is nothing to de-register."},
        {"ZEPHAL_REMOTE_SIGNING_DEVICE_REGISTRATION_CONSENT_MSG",
         "This device is not registered for remote authorisation. Do you want to register it?"},
        {"ZEPHAL_REMOTE_SIGNING_DIALOG_MSG", "Authorisation request"},
        {"ZEPHAL_REMOTE_SIGNING_DIALOG_SECURITY_CHANGED_IOS",
         "The security settings of this device have changed. Please register the device again."},
        {"ZEPHAL_REMOTE_SIGNING_DIALOG_SIGN_CANCEL", "The request has been declined."},
        {"ZEPHAL_REMOTE_SIGNING_DIALOG_SIGN_SUCCESS", "The request has been authorised."},
        {"ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_ENROLL_MSG_IOS",
         "Set up a passcode, Touch ID or Face ID on this device to continue."},
        {"ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_HARDWARE_MSG", "This device does not have the security hardware that is required."},
        {"ZEPHAL_REMOTE_SIGNING_ERROR_TOUCHID_FACEID", "Touch ID or Face ID is required, but this device offers neither."},
        {"ZEPHAL_REMOTE_SIGNING_ERROR_WRONG_ATTEMPT", "Authentication failed. Please try again."},
        {"ZEPHAL_REMOTE_SIGNING_LBL_DEVICE_DEREGISTRATION", "De-register device"},
        {"ZEPHAL_REMOTE_SIGNING_SUCCESS_REMOTE_SIGNING_REGISTRATION_MSG", "This device has been registered for remote authorisation."},
        {"ZEPHAL_REMOTE_SIGNING_TITLE_DEVICE_REGISTRATION", "Device registration"},
        {"ZEPHAL_VIEWER_AUTHERIZED_SIGNING_IN_PROGRESS_MESSAGE_TITLE", "Authorising..."},
        {"ZEPHAL_VMT_LIST_ALERT_REQUEST_NOT_FOUND", "The request was not found."},
        {"ZEPHAL_VMT_LIST_CANCEL_NOTE", "Decline"},
        {"ZEPHAL_VMT_LIST_NO_RECORD", "There is no pending request."},
        {"ZEPHAL_VMT_LIST_REFRESH", "Refresh"},
    };
    // Returned by const reference, so no copy is made; a caller can look keys up with find or at,
    // but not with operator[], which a const map does not offer.
    return table;
}

// Same scheme as english(): built once on first call and shared afterwards. It holds the same keys
// in the same order as the English table, so a key that resolves in one language also resolves in
// the other; a key added to only one table is found in that language alone.
const std::map<std::string, std::string>& vietnamese() {
    // The Vietnamese texts sit in plain char literals, so each std::string holds their encoded
    // bytes; size() therefore counts bytes rather than letters, and a limit on text length
    // measured with it counts each accented letter as more than one.
    static const std::map<std::string, std::string> table = {
        {"ZEPHAL_APP_SETTINGS_ERROR_INVALID_ULR", "Địa chỉ máy chủ không hợp lệ."},
        {"ZEPHAL_COMMON_AUTHORISE", "Phê duyệt"},
        {"ZEPHAL_COMMON_CANCEL", "Hủy"},
        {"ZEPHAL_COMMON_DONE", "Xong"},
        {"ZEPHAL_COMMON_ERROR_MSG", "Đã có lỗi xảy ra. Vui lòng thử lại."},
        {"ZEPHAL_COMMON_ERROR_RESOURCE_NOT_FOUND", "Không tìm thấy tài nguyên được yêu cầu."},
        {"ZEPHAL_COMMON_LOADER_LABEL_LOAD", "Đang tải..."},
        {"ZEPHAL_COMMON_NEXT", "Tiếp tục"},
        {"ZEPHAL_COMMON_NO", "Không"},
        {"ZEPHAL_COMMON_OK", "Đồng ý"},
        {"ZEPHAL_COMMON_RETRY", "Thử lại"},
        {"ZEPHAL_COMMON_VERIFY", "Xác thực"},
        {"ZEPHAL_COMMON_YES", "Có"},
        {"ZEPHAL_DEVICE_NOT_SUPPORT_KEYSIZE_MESSAGE", "Thiết bị này không hỗ trợ khóa có độ dài $ bit."},
        {"ZEPHAL_DEVICE_NOT_SUPPORT_SECURE_ELEMENT_MESSAGE", "Thiết bị này không thể lưu khóa yêu cầu trong vùng bảo mật phần cứng."},
        {"ZEPHAL_DEVICE_SETTINGS_MISSING_REQUIRED_DATA", "Thiết lập thiết bị thiếu dữ liệu bắt buộc."},
        {"ZEPHAL_DIALOG_EDIT_SIGNATURE_FIELD_SETTING_MOBILE_NUMBER_REQUIRED_ERROR_MSG", "Cần có số điện thoại di động."},
        {"ZEPHAL_DIALOG_OTP_EMAIL_NOTE", "Nhập mã xác thực một lần đã gửi tới địa chỉ email $ của bạn."},
        {"ZEPHAL_DIALOG_OTP_NOTE", "Nhập các mã xác thực một lần đã gửi tới số điện thoại $ và địa chỉ email của bạn"},
        {"ZEPHAL_DIALOG_OTP_SMS_NOTE", "Nhập mã xác thực một lần đã gửi tới số điện thoại $ của bạn."},
        {"ZEPHAL_LOGIN_OTP_DIALOG_TITLE", "Xác thực"},
        {"ZEPHAL_LOGIN_PAGE_BTN_LABEL_OTP_RESEND", "Gửi lại mã"},
        {"ZEPHAL_LOGIN_PAGE_INPUT_MOBILE_NUMBER_NOTE", "Số điện thoại di động"},
        {"ZEPHAL_LOGIN_PAGE_INPUT_OTP_EMAIL_PLACEHOLDER", "Mã gửi qua email"},
        {"ZEPHAL_LOGIN_PAGE_INPUT_OTP_MOBILE_PLACEHOLDER", "Mã gửi qua SMS"},
        {"ZEPHAL_LOGIN_PAGE_INPUT_OTP_PLACEHOLDER", "Mã xác thực một lần"},
        {"ZEPHAL_MAIN_MENU_ABOUT", "Giới thiệu"},
        {"ZEPHAL_MENU_AUTHORISATION_REQUESTS", "Yêu cầu phê duyệt"},
        {"ZEPHAL_MENU_SETTINGS", "Cài đặt"},
        {"ZEPHAL_OTP_DIALOG_ERROR", "Mã xác thực một lần không hợp lệ."},
        {"ZEPHAL_QR_CODE_INFO_MESSAGE", "Quét mã QR mà dịch vụ hiển thị cho bạn."},
        {"ZEPHAL_QR_CODE_VERIFIED", "Mã QR đã được xác thực."},
        {"ZEPHAL_QR_SCAN_TITLE", "Quét mã QR"},
        {"ZEPHAL_REMOTE_SIGNING_DEVICE_DEREGISTRATION_CONFIRMATION_MSG", "Bạn có muốn hủy đăng ký thiết bị này không?"},
        {"ZEPHAL_REMOTE_SIGNING_DEVICE_DEREGISTRATION_SUCCESSFUL_DELETED_MSG", "Thiết bị đã được hủy đăng ký."},
        {"ZEPHAL_REMOTE_SIGNING_DEVICE_NOT_REGISTERED_MSG", "Thiết bị này chưa được đăng ký nên không có gì để hủy đăng ký."},
        {"ZEPHAL_REMOTE_SIGNING_DEVICE_REGISTRATION_CONSENT_MSG",
         "Thiết bị này chưa được đăng ký phê duyệt từ xa. Bạn có muốn đăng ký không?"},
        {"ZEPHAL_REMOTE_SIGNING_DIALOG_MSG", "Yêu cầu phê duyệt"},
        {"ZEPHAL_REMOTE_SIGNING_DIALOG_SECURITY_CHANGED_IOS",
         "Thiết lập bảo mật của thiết bị đã thay đổi. Vui lòng đăng ký lại thiết bị."},
        {"ZEPHAL_REMOTE_SIGNING_DIALOG_SIGN_CANCEL", "Yêu cầu đã bị từ chối."},
        {"ZEPHAL_REMOTE_SIGNING_DIALOG_SIGN_SUCCESS", "Yêu cầu đã được phê duyệt."},
        {"ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_ENROLL_MSG_IOS",
         "Vui lòng thiết lập mật mã, Touch ID hoặc Face ID trên thiết bị để tiếp tục."},
        {"ZEPHAL_REMOTE_SIGNING_ERROR_FINGER_PRINT_HARDWARE_MSG", "Thiết bị này không có phần cứng bảo mật theo yêu cầu."},
        {"ZEPHAL_REMOTE_SIGNING_ERROR_TOUCHID_FACEID", "Yêu cầu Touch ID hoặc Face ID nhưng thiết bị này không hỗ trợ."},
        {"ZEPHAL_REMOTE_SIGNING_ERROR_WRONG_ATTEMPT", "Xác thực không thành công. Vui lòng thử lại."},
        {"ZEPHAL_REMOTE_SIGNING_LBL_DEVICE_DEREGISTRATION", "Hủy đăng ký thiết bị"},
        {"ZEPHAL_REMOTE_SIGNING_SUCCESS_REMOTE_SIGNING_REGISTRATION_MSG", "Thiết bị đã được đăng ký phê duyệt từ xa."},
        {"ZEPHAL_REMOTE_SIGNING_TITLE_DEVICE_REGISTRATION", "Đăng ký thiết bị"},
        {"ZEPHAL_VIEWER_AUTHERIZED_SIGNING_IN_PROGRESS_MESSAGE_TITLE", "Đang phê duyệt..."},
        {"ZEPHAL_VMT_LIST_ALERT_REQUEST_NOT_FOUND", "Không tìm thấy yêu cầu."},
        {"ZEPHAL_VMT_LIST_CANCEL_NOTE", "Từ chối"},
        {"ZEPHAL_VMT_LIST_NO_RECORD", "Không có yêu cầu nào đang chờ."},
        {"ZEPHAL_VMT_LIST_REFRESH", "Làm mới"},
    };
    // Like the English table, this reference stays valid for the rest of the program, so callers
    // may keep it.
    return table;
}

}  // namespace

// Returns the table for a language code by exact, case-sensitive comparison: "en" gives English
// and "vi" gives Vietnamese, while "EN", "en-GB", "vi_VN" or "" all get the empty table. The
// function never fails and never returns a dangling reference.
const std::map<std::string, std::string>& ZephalMobileBundle::localizableStrings(const std::string& language) {
    // The fallback is a static empty map rather than a temporary, because a reference to a local
    // would dangle once the function returned; every lookup in it finds nothing.
    static const std::map<std::string, std::string> none;
    // Checked before Vietnamese, although the two codes can never both match, so the order of
    // these tests does not change any result.
    if (language == "en") return english();
    if (language == "vi") return vietnamese();
    // For an unknown language, callers receive no texts at all rather than the English ones, so
    // any fallback to English is theirs to make.
    return none;
}

}  // namespace zephal
