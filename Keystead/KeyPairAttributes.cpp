/*
 * Gives each KeyPairAttributes constant a static accessor that returns a shared std::string
 * holding the same text as the matching constexpr constant.
 */
#include "Keystead/KeyPairAttributes.h"

namespace keystead {

namespace {
// Each constant text is made once, on first use (thread-safe local statics), and then shared.
#define KEYSTEAD_CONSTANT(name, text)                  \
    const std::string& KeyPairAttributes::name() {     \
        static const std::string value(text);          \
        return value;                                  \
    }
}  // namespace

// Each line defines one class function from the nested struct's text, so for example RSA() and
// KeyType::RSA always compare equal.
KEYSTEAD_CONSTANT(RSA, KeyType::RSA)
KEYSTEAD_CONSTANT(EC, KeyType::EC)
KEYSTEAD_CONSTANT(Hardware, KeyStorage::Hardware)
KEYSTEAD_CONSTANT(Software, KeyStorage::Software)
KEYSTEAD_CONSTANT(SoftwareLocalAuthentication, KeyStorage::SoftwareLocalAuthentication)
KEYSTEAD_CONSTANT(None, KeyStorage::None)
KEYSTEAD_CONSTANT(RSA_1024, KeySize::RSA_1024)
KEYSTEAD_CONSTANT(RSA_2048, KeySize::RSA_2048)
KEYSTEAD_CONSTANT(RSA_3072, KeySize::RSA_3072)
KEYSTEAD_CONSTANT(RSA_4096, KeySize::RSA_4096)
KEYSTEAD_CONSTANT(EC_256, KeySize::EC_256)
KEYSTEAD_CONSTANT(EC_384, KeySize::EC_384)
KEYSTEAD_CONSTANT(EC_521, KeySize::EC_521)
KEYSTEAD_CONSTANT(DefualtAuthenticationType, KeyAuthenticationType::DefualtAuthentication)
KEYSTEAD_CONSTANT(BiometricOnly, KeyAuthenticationType::BiometricOnly)
KEYSTEAD_CONSTANT(PasscodeOnly, KeyAuthenticationType::PasscodeOnly)

#undef KEYSTEAD_CONSTANT

}  // namespace keystead
