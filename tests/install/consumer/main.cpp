// Signs a digest with the installed key library and verifies it, as a program of another project
// would: an EC P-256 key pair outside the keychain, the SHA-256 digest of a text, the raw
// signature, then the verification of that signature and the refusal of an altered digest.
// Prints "signed and verified" and exits 0 only when all of that holds.
#include <cstdio>
#include <memory>
#include <string>

#include "Keystead/SigningManager.h"
#include "Keystead/SigningRequest.h"
#include "Keystead/VerificationManager.h"
#include "ZephalMobileSDK/CommonFiles/ZephalSDKSingleton.h"
#include "platform/foundation/Value.h"
#include "platform/security/SecKey.h"

int main() {
    namespace sec = platform::security;
    platform::foundation::Value parameters;
    parameters.set(sec::kSecAttrKeyType, sec::kSecAttrKeyTypeEC);
    parameters.set(sec::kSecAttrKeySizeInBits, 256);
    sec::SecKeyRef publicKey, privateKey;
    if (sec::SecKeyGeneratePair(parameters, &publicKey, &privateKey) != sec::errSecSuccess || !publicKey || !privateKey) {
        std::puts("no key pair");
        return 1;
    }

    auto signing = keystead::SigningManager::getInstance();
    const std::string text = "an approval from another project";
    auto digest = signing->getSHA256WithBytesData(keystead::SigningManager::Bytes(text.begin(), text.end()));

    auto request = std::make_shared<keystead::SigningRequest>();
    request->setPrivateKeyWithAPrivateKey(privateKey);
    request->setDigestWithADigest(digest);
    request->setKeyTypeWithAKeyType(std::string("EC"));
    request->setDigestAlgorithmWithADigestAlgoritm(std::string("SHA256"));
    auto signed_ = signing->signDataWithASigningRequest(request);
    if (!signed_ || signed_->getStatus() != 0 || signed_->getSigendData().empty()) {
        std::printf("signing failed: status %d\n", signed_ ? static_cast<int>(signed_->getStatus()) : -1);
        return 1;
    }

    auto verification = keystead::VerificationManager::getInstance();
    if (!verification->verify(signed_->getSigendData(), digest, publicKey, "SHA256")) {
        std::puts("the signature does not verify");
        return 1;
    }
    auto altered = digest;
    altered[0] ^= 1;
    if (verification->verify(signed_->getSigendData(), altered, publicKey, "SHA256")) {
        std::puts("an altered digest verifies");
        return 1;
    }
    // The SDK's library is there and usable beside the key library.
    if (!zephal::ZephalSDKSingleton::sharedInstance()) {
        std::puts("no SDK session object");
        return 1;
    }
    std::puts("signed and verified");
    return 0;
}
