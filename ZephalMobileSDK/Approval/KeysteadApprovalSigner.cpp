/*
 * Adapts the key library to ApprovalSigner. fetchKey makes a key-pair manager, looks up the
 * private key by the attributes' label, and keeps the key reference and key type in members.
 * digest and sign share one signing manager, made on first use, and sign builds its SigningRequest
 * from the members fetchKey filled. So sign depends on fetchKey having run first on the same
 * object.
 */
#include "ZephalMobileSDK/Approval/KeysteadApprovalSigner.h"

#include <utility>

#include "Keystead/KeyPairAttributes.h"
#include "Keystead/KeyPairManager.h"
#include "Keystead/SignedResponse.h"
#include "Keystead/SigningManager.h"
#include "Keystead/SigningRequest.h"

namespace zephal {

KeysteadApprovalSigner::KeysteadApprovalSigner(std::shared_ptr<keystead::KeyPairAttributes> attributes,
                                               KeyPairManagers newKeyPairManager, SigningManagers newSigningManager)
    : attributes_(std::move(attributes)),
      newKeyPairManager_(std::move(newKeyPairManager)),
      newSigningManager_(std::move(newSigningManager)) {}

std::optional<std::int32_t> KeysteadApprovalSigner::fetchKey() {
    // Without attributes no manager is made and no prompt is shown; the empty result tells the
    // caller that nothing was looked up.
    if (!attributes_) return std::nullopt;
    // Kept so that sign can put the key type on the signing request.
    keyType_ = attributes_->keyType();
    keys_ = newKeyPairManager_();
    auto lookup = keys_->getPrivateKeyWithKeyTag(attributes_->keyLabel().value_or(""), "");
    // The reference is kept whatever the status is; the caller only goes on to sign after a 0
    // status.
    key_ = lookup->getSecKeyReference();
    return lookup->getStatus();
}

ApprovalSigner::Bytes KeysteadApprovalSigner::digest(const std::optional<std::string>& algorithm, const Bytes& text) {
    // Made on first use, so digest and sign work through the same signing manager whichever of
    // them runs first.
    if (!signing_) signing_ = newSigningManager_();
    // With no algorithm name, SHA-256 is computed by its own call rather than by name.
    return algorithm ? signing_->getHashWithHashAlgo(*algorithm, text) : signing_->getSHA256WithBytesData(text);
}

ApprovalSigner::Signature KeysteadApprovalSigner::sign(const Bytes& digest, const std::string& algorithm) {
    if (!signing_) signing_ = newSigningManager_();
    auto request = std::make_shared<keystead::SigningRequest>();
    request->setPrivateKeyWithAPrivateKey(key_);
    request->setDigestWithADigest(digest);
    request->setDigestAlgorithmWithADigestAlgoritm(algorithm);
    request->setKeyTypeWithAKeyType(keyType_);
    auto signature = signing_->signDataWithASigningRequest(request);
    const std::int32_t status = signature->getStatus();
    // Signed bytes are taken only on status 0; any other status comes back with empty bytes.
    return Signature{status, status == 0 ? signature->getSigendData() : Bytes{}};
}

}  // namespace zephal
