/*
 * Runs the enrolment step: it posts the user id and then, before the delegate runs, reads the
 * reply to choose selectedAuth_Type_ and to store the contact details the codes went to. The
 * delegate callback reads that field, so it relies on processOnOtpGenerationResponse having run
 * first. On success the callback gets the chosen type; on failure it gets the empty text.
 */
#include "ZephalMobileSDK/Requests/OtpGenerationRequest.h"

#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKHttpClient.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "ZephalMobileSDK/CommonFiles/ZephalDefaults.h"

namespace zephal {

namespace {

// Wraps the C string in a Value so that the session's isBothStringMatch can compare it with a
// reply field.
bool matches(const platform::foundation::Value& value, const char* text) {
    return ZephalSDKSingleton::isBothStringMatch(value, platform::foundation::Value(text));
}

// Stores a destination (an absent or null one removes the stored value).
void keep(const platform::foundation::Value& value, const char* key) {
    ZephalDefaults::saveDataToDefaults(value.isNil() ? platform::foundation::Value() : value, key);
}

}  // namespace

void OtpGenerationRequest::createOtpGenerationRequest(const std::string& userId, const ObjectRef& classObject) {
    Value body;
    body.set("user_id", Value(userId));
    CallOptions options;
    options.lines = Lines::SuccessWithoutReply;
    // Both lambdas capture this without ownership, so the request object must outlive the reply.
    options.beforeCallback = [this](Value& reply, Value&) { processOnOtpGenerationResponse(reply); };
    call(ZP_OTP_GENERATION_REQUEST, ZephalSDKHttpClient::otpGenerationPostRequest, urlForPath(ZEPHAL_AUTHENTICATE_USER),
         body, classObject, delegate_,
         [this](Delegate& d, const Value& reply, const Value& status, bool succeeded) {
             // On success the type set by the before-callback goes out, absent if none was ever
             // set; on failure the empty text goes out.
             d.OtpGenerationResponse(reply, status, succeeded ? Value::fromOptional(selectedAuth_Type_) : Value(""));
         },
         std::move(options));
}

void OtpGenerationRequest::processOnOtpGenerationResponse(const Value& response) {
    auto session = ZephalSDKSingleton::sharedInstance();
    // The flag, set from the reply's "authentication_methods" header, says the server announces
    // its methods; without it the codes go through the older password grant.
    if (!session->isServerVersionNotCompatible()) {
        // In this branch the type is the older one, and both contacts come from the top-level
        // user_email and user_phone.
        selectedAuth_Type_ = AUTHENTICATION_TYPE_OLD;
        keep(response.get("user_email"), ZEPHAL_EMAILADDRESS);
        keep(response.get("user_phone"), ZEPHAL_MOBILENUMBER);
        return;
    }
    const Value& type = response.get("auth_type");
    if (matches(type, AUTHENTICATION_TYPE_NO_AUTHENTICATION)) {
        selectedAuth_Type_ = AUTHENTICATION_TYPE_NO_AUTHENTICATION;
        // The whole reply is handed to the session; no contact is stored here.
        session->handleLoginResponseObjectFor_NoAuthType(response);
        return;
    }
    if (matches(type, AUTHENTICATION_TYPE_QR_CODE)) {
        selectedAuth_Type_ = AUTHENTICATION_TYPE_QR_CODE;
        // A QR code stores no contact, so only the type is set.
        return;
    }
    // Any other auth_type returns here, leaving selectedAuth_Type_ as an earlier call or the
    // setter left it.
    if (!matches(type, AUTHENTICATION_TYPE_OTP)) return;
    const Value& info = response.get("otp_info");
    // A missing or non-array otp_info counts as 0 entries. Counts other than 1 and 2 choose no
    // type and store nothing.
    const std::size_t count = info.isArray() ? info.size() : 0;
    // With one entry, its otp_type picks SMS or e-mail, and its sent_to goes under the matching
    // key. An entry of any other type changes nothing.
    if (count == 1) {
        const Value& entry = info.at(0);
        if (matches(entry.get("otp_type"), AUTHENTICATION_TYPE_OTP_SMS)) {
            selectedAuth_Type_ = AUTHENTICATION_TYPE_OTP_SMS;
            keep(entry.get("sent_to"), ZEPHAL_MOBILENUMBER);
        } else if (matches(entry.get("otp_type"), AUTHENTICATION_TYPE_OTP_EMAIL)) {
            selectedAuth_Type_ = AUTHENTICATION_TYPE_OTP_EMAIL;
            keep(entry.get("sent_to"), ZEPHAL_EMAILADDRESS);
        }
    } else if (count == 2) {
        // The type is set before the entries are examined, so it is the combined one even if an
        // entry matches neither channel. For example, an SMS entry and an e-mail entry store the
        // number under the mobile key and the address under the e-mail key.
        selectedAuth_Type_ = AUTHENTICATION_TYPE_OTP_SMS_EMAIL;
        for (std::size_t i = 0; i < count; ++i) {
            const Value& entry = info.at(i);
            if (matches(entry.get("otp_type"), AUTHENTICATION_TYPE_OTP_SMS)) keep(entry.get("sent_to"), ZEPHAL_MOBILENUMBER);
            else if (matches(entry.get("otp_type"), AUTHENTICATION_TYPE_OTP_EMAIL)) keep(entry.get("sent_to"), ZEPHAL_EMAILADDRESS);
        }
    }
}

}  // namespace zephal
