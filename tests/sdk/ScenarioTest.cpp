// The SDK's service road without screens, through the real request classes, the key library and
// the stand-in service: client token, about, devices, settings, registration, an authorised
// request and a declined one.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "Keystead/CertificateManager.h"
#include "Keystead/KeyPairAttributes.h"
#include "Keystead/KeyPairManager.h"
#include "Keystead/SignedResponse.h"
#include "Keystead/SigningManager.h"
#include "Keystead/SigningRequest.h"
#include "Keystead/SubjectDN.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Settings.h"
#include "sdk/HttpServiceFixture.h"
#include "ZephalMobileSDK/CommonFiles/ZephalConstants.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKKeychainStore.h"

namespace zephal::testing {
namespace {

using platform::foundation::Base64;
using platform::foundation::Bytes;

// Fixture whose single recorder collects the delegate callbacks of every request in a test, and is
// cleared before each call.
class ScenarioTest : public HttpServiceTest {
protected:
    // The base fixture is set up first, then a new recorder is made so that no callback from an
    // earlier test is seen.
    void SetUp() override {
        HttpServiceTest::SetUp();
        recorder = std::make_shared<Recorder>();
    }

    // Sends through a new request object and returns its one callback.
    template <class R, class Send>
    Callback call(Send send) {
        // Clearing first means front() below returns this request's callback and not one left from
        // the previous step.
        recorder->calls.clear();
        // The request object lives until call returns, which covers the whole wait for its
        // callback.
        auto request = std::make_shared<R>();
        request->setDelegate(recorder);
        send(*request);
        // EXPECT is used instead of ASSERT because this function returns a value. On a timeout the
        // test goes on with a default-constructed Callback, and the caller's own status checks
        // then run against it.
        EXPECT_TRUE(waitForCalls(*recorder));
        // Only the first callback is returned. Any later ones from the same request are ignored.
        return recorder->calls.empty() ? Callback{} : recorder->calls.front();
    }

    // Reads the "request" field and Base64-decodes it to text. A missing field is decoded as an
    // empty string. A failed decode gives an empty string, so the later search for "<DeviceID/>"
    // fails its assertion.
    std::string xmlOf(const Callback& pending) {
        auto bytes = Base64::decode(pending.response.get("request").stringValue().value_or(""));
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

    std::shared_ptr<Recorder> recorder;
};

// The steps must run in this order, because each one relies on state the earlier ones leave
// behind: the stored client token, the user's login tokens, the device settings, the key pair and
// the registered device.
TEST_F(ScenarioTest, RegisterAuthoriseAndDeclineWithoutScreens) {
    // 1. The SDK's client token.
    Callback token = call<AccessTokenRequest>([&](AccessTokenRequest& r) {
        // The method name is used as the request class spells it.
        r.initiliaze(AccessTokenRequest::sdkGrantParameters(), nullptr);
    });
    ASSERT_EQ(token.status.integerValue(), 200);
    // A 200 status alone is not enough here: the token must also be stored in the keychain under
    // ZEPHAL_FIRSTACEESSTOKEN.
    ASSERT_TRUE(ZephalSDKKeychainStore::string(ZEPHAL_FIRSTACEESSTOKEN));

    // 2. The service's version, kept as the entry flow keeps it.
    Callback about = call<AboutRequest>([&](AboutRequest& r) { r.aboutRequest(base() + ZEPHAL_ABOUT_QUERY, nullptr); });
    ASSERT_EQ(about.status.integerValue(), 200);
    // The about response goes to the session, and its version is saved to defaults. The feature
    // check against "6.5" then reads the stored version.
    session()->setAboutResponseObject(about.response);
    ZephalBaseViewController::saveDataToDefaults(about.response.get("version"), ZEPHAL_SERVER_VERSION);
    EXPECT_TRUE(session()->isServerVersionSupportThisFeatureForKLNX("6.5"));

    // 3. No device yet.
    Callback devices = call<GetRegisteredDevicesRequest>(
        [&](GetRegisteredDevicesRequest& r) { r.getRegisteredDevicesRequest("alice", nullptr); });
    ASSERT_EQ(devices.status.integerValue(), 200);
    // Before registration the device list must be empty.
    EXPECT_EQ(devices.response.size(), 0u);

    // 4. Enrolment and the one-time codes give the user's tokens.
    Callback enrol = call<OtpGenerationRequest>([&](OtpGenerationRequest& r) { r.createOtpGenerationRequest("alice", nullptr); });
    // The enrolment answer names the SMS-and-email one-time-code type, which is why both codes are
    // sent back below.
    ASSERT_EQ(enrol.extra, Value(AUTHENTICATION_TYPE_OTP_SMS_EMAIL));
    auto codes = service->oneTimeCodes("alice");
    ASSERT_TRUE(codes);
    Value info(platform::foundation::Array{Value{{"otp_type", Value("SMS_OTP")}, {"otp", Value(codes->sms)}},
                                           Value{{"otp_type", Value("EMAIL_OTP")}, {"otp", Value(codes->email)}}});
    Callback verified = call<OtpVerificationRequest>([&](OtpVerificationRequest& r) {
        r.verifyOtpRequestNewImplementation(Value{{"user_id", Value("alice")}, {"otp_info", info}}, nullptr);
    });
    ASSERT_EQ(verified.status.integerValue(), 200);
    // The verified login response gives the session the user's tokens for the requests that
    // follow.
    session()->handleLoginResponseObject(verified.response);

    // 5. The device-key settings.
    Callback deviceSettings =
        call<DeviceRegistrationSettingsRequest>([&](DeviceRegistrationSettingsRequest& r) { r.deviceRegistrationSettings(nullptr); });
    ASSERT_EQ(deviceSettings.status.integerValue(), 200);
    // std::nullopt means the session found no error in the stored user settings.
    EXPECT_EQ(session()->checkErrorOnUserSetting(), std::nullopt);

    // 6. Key pair and certificate request from the key library.
    const std::string deviceId = ZephalSDKSingleton::getSecureGeneratedNumber().value_or("");
    ASSERT_EQ(deviceId.size(), 32u);
    auto attributes = session()->getKeyPairAttributesForNewlyRegisterDevice(deviceId);
    ASSERT_TRUE(attributes);
    ASSERT_EQ(attributes->keyType(), std::optional<std::string>("RSA"));
    auto keys = std::make_shared<keystead::KeyPairManager>();
    // A value of 1 means still running. The callback sets 0 on success and -1 on any other status.
    // The value is atomic because the callback may run on another thread while pump polls it, for
    // at most 60.
    std::atomic<int> generated{1};
    keys->generateKeyPair(attributes, [&](std::int32_t status) { generated = status == 0 ? 0 : -1; });
    ASSERT_TRUE(env.pump([&] { return generated.load() != 1; }, 60));
    ASSERT_EQ(generated.load(), 0);
    // The attributes' key label is the tag under which both halves of the new key pair are looked
    // up.
    const std::string label = *attributes->keyLabel();
    auto publicKey = keys->getPublicKeyWithKeyTag(label);
    ASSERT_TRUE(publicKey);
    auto privateKey = keys->getPrivateKeyWithKeyTag(label, "Register this device");
    ASSERT_EQ(privateKey->getStatus(), 0);
    auto certificates = keystead::CertificateManager::getInstance();
    // The certificate manager is given the same attributes before the signing request is built
    // from the public key and the private-key reference.
    certificates->setKeyPairAttributesWithAKeyAtt(attributes);
    auto subject = std::make_shared<keystead::SubjectDN>();
    subject->setCommonName(std::string("alice"));
    std::string csr = certificates->generateCertificateSigningRequestWithSubjectDN(subject, *publicKey,
                                                                                  privateKey->getSecKeyReference());
    ASSERT_FALSE(csr.empty());

    // 7. Registration, accepted by the service, stored as the screen stores it.
    Value device{{"device_id", Value(deviceId)}, {"device_name", Value("iPhone")},
                 {"secure_element", Value(false)}, {"biometric", Value(false)}};
    Callback registered = call<RegisterADeviceRequest>([&](RegisterADeviceRequest& r) {
        r.registerADevicesRequest(Value{{"csr", Value(csr)}, {"device", device}}, nullptr);
    });
    ASSERT_EQ(registered.status.integerValue(), 200);
    // The service must now hold exactly one device for alice.
    ASSERT_EQ(service->devices("alice").size(), 1u);
    // If the settings response cannot be converted to a string, "{}" is stored instead. Storing
    // the id is what makes isCurrentUserDeviceRegister true.
    session()->saveSecureNumberAndDeviceSettingsInKeychainWithKeyUserEmailAndServerURL(
        deviceId, ZephalSDKSingleton::convertStringFromDict(deviceSettings.response).value_or("{}"));
    EXPECT_TRUE(session()->isCurrentUserDeviceRegister());

    // 8. A pending request, fetched; the test fills its DeviceID and signs its digest.
    const std::int64_t first = service->createPendingRequest({"alice", "Sign contract 42", std::string("SHA256"), std::nullopt});
    Callback pending = call<PendingAuthorization_Request>([&](PendingAuthorization_Request& r) { r.getPendingAuthListRequest(nullptr); });
    ASSERT_EQ(pending.status.integerValue(), 200);
    std::string xml = xmlOf(pending);
    // The served XML carries an empty DeviceID element. It is filled in before hashing, so the
    // signature covers the device id.
    const std::string empty = "<DeviceID/>";
    auto at = xml.find(empty);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, empty.size(), "<DeviceID>" + deviceId + "</DeviceID>");
    auto signer = keystead::SigningManager::getInstance();
    auto signing = std::make_shared<keystead::SigningRequest>();
    signing->setPrivateKeyWithAPrivateKey(privateKey->getSecKeyReference());
    // The digest covers the XML with the DeviceID filled in, but before the Signature element is
    // added. Inserting the signature first would change the hashed bytes.
    signing->setDigestWithADigest(signer->getHashWithHashAlgo("SHA256", Bytes(xml.begin(), xml.end())));
    signing->setKeyTypeWithAKeyType(std::string("RSA"));
    signing->setDigestAlgorithmWithADigestAlgoritm(std::string("SHA256"));
    auto signature = signer->signDataWithASigningRequest(signing);
    ASSERT_EQ(signature->getStatus(), 0);
    // The Signature element goes just before the closing AuthorisationData tag, and its
    // DigestMethod names the same SHA256 used for the digest.
    const std::string anchor = "</AuthorisationData>";
    at = xml.find(anchor);
    ASSERT_NE(at, std::string::npos);
    xml.insert(at, "<Signature><DigestMethod>SHA256</DigestMethod><SignatureValue>" +
                       Base64::encode(signature->getSigendData()) + "</SignatureValue></Signature>");

    // 9. The signed result, accepted by the service's verification.
    const std::string firstId = pending.response.get("transaction_id").stringValue().value_or("");
    ASSERT_EQ(firstId, std::to_string(first));
    Callback authorised = call<StatusOfRemoteAuthRequest>([&](StatusOfRemoteAuthRequest& r) {
        // The whole signed XML is Base64-encoded again under "request", the same field that xmlOf
        // reads.
        r.statusOfRemoteAuthRequest(firstId, Value{{"request", Value(Base64::encode(Bytes(xml.begin(), xml.end())))}}, nullptr);
    });
    // On failure, the response description is printed to show the service's reason.
    EXPECT_EQ(authorised.status.integerValue(), 200) << authorised.response.description();
    EXPECT_EQ(service->request(first)->state, ra::AuthorisationRequest::State::Authorised);
    // The service records the device id taken from the signed result, which must be the registered
    // one.
    EXPECT_EQ(service->request(first)->deviceId, deviceId);

    // 10. A second request, declined.
    const std::int64_t second = service->createPendingRequest({"alice", "Sign contract 43", std::nullopt, std::nullopt});
    Callback next = call<PendingAuthorization_Request>([&](PendingAuthorization_Request& r) { r.getPendingAuthListRequest(nullptr); });
    ASSERT_EQ(next.status.integerValue(), 200);
    const std::string secondId = next.response.get("transaction_id").stringValue().value_or("");
    ASSERT_EQ(secondId, std::to_string(second));
    Callback declined = call<RemoteAuthSignCancelRequest>(
        [&](RemoteAuthSignCancelRequest& r) { r.remoteAuthSignCancelRequest(secondId, nullptr); });
    EXPECT_EQ(declined.status.integerValue(), 200);
    EXPECT_EQ(service->request(second)->state, ra::AuthorisationRequest::State::Declined);

    // Nothing is pending any more.
    Callback none = call<PendingAuthorization_Request>([&](PendingAuthorization_Request& r) { r.getPendingAuthListRequest(nullptr); });
    // With nothing pending, the service answers 300 and gives no response value.
    EXPECT_EQ(none.status.integerValue(), 300);
    EXPECT_TRUE(none.response.isAbsent());
}

}  // namespace
}  // namespace zephal::testing
