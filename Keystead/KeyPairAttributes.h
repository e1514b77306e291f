#pragma once

#include <memory>
#include <optional>
#include <string>

namespace keystead {

// Describes the device key pair to generate, find or delete. Every field is an optional text;
// the accepted values are the constants below. Nothing is checked when a field is set: each
// consumer compares the texts exactly and treats anything else as its own rules say.
class KeyPairAttributes {
public:
    using Text = std::optional<std::string>;

    // Constant sets. The texts are fixed (the default authentication type is spelled so).
    struct KeyType {
        static constexpr const char* RSA = "RSA";
        static constexpr const char* EC = "EC";
    };
    struct KeyStorage {
        static constexpr const char* Hardware = "Hardware";
        static constexpr const char* Software = "Software";
        static constexpr const char* SoftwareLocalAuthentication = "SoftwareLocalAuthentication";
        static constexpr const char* None = "None";
    };
    struct KeySize {
        static constexpr const char* RSA_1024 = "1024";
        static constexpr const char* RSA_2048 = "2048";
        static constexpr const char* RSA_3072 = "3072";
        static constexpr const char* RSA_4096 = "4096";
        static constexpr const char* EC_256 = "256";
        static constexpr const char* EC_384 = "384";
        static constexpr const char* EC_521 = "521";
    };
    struct KeyAuthenticationType {
        static constexpr const char* DefualtAuthentication = "DefualtAuthentication";
        static constexpr const char* BiometricOnly = "BiometricOnly";
        static constexpr const char* PasscodeOnly = "PasscodeOnly";
    };

    KeyPairAttributes() = default;  // every field absent
    virtual ~KeyPairAttributes() = default;

    virtual Text keyLabel() const { return keyLabel_; }
    virtual void setKeyLabel(Text value) { keyLabel_ = std::move(value); }
    virtual Text keyType() const { return keyType_; }
    virtual void setKeyType(Text value) { keyType_ = std::move(value); }
    virtual Text keySize() const { return keySize_; }
    virtual void setKeySize(Text value) { keySize_ = std::move(value); }
    virtual Text keyAuthenticationType() const { return keyAuthenticationType_; }
    virtual void setKeyAuthenticationType(Text value) { keyAuthenticationType_ = std::move(value); }
    virtual Text keyStorageType() const { return keyStorageType_; }
    virtual void setKeyStorageType(Text value) { keyStorageType_ = std::move(value); }
    virtual Text keyApplicationTag() const { return keyApplicationTag_; }
    virtual void setKeyApplicationTag(Text value) { keyApplicationTag_ = std::move(value); }

    // The constants as class operations; each text is created once and shared.
    static const std::string& RSA();
    static const std::string& EC();
    static const std::string& Hardware();
    static const std::string& Software();
    static const std::string& SoftwareLocalAuthentication();
    static const std::string& None();
    static const std::string& RSA_1024();
    static const std::string& RSA_2048();
    static const std::string& RSA_3072();
    static const std::string& RSA_4096();
    static const std::string& EC_256();
    static const std::string& EC_384();
    static const std::string& EC_521();
    static const std::string& DefualtAuthenticationType();  // "DefualtAuthentication"
    static const std::string& BiometricOnly();
    static const std::string& PasscodeOnly();

private:
    Text keyLabel_;
    Text keyType_;
    Text keySize_;
    Text keyAuthenticationType_;
    Text keyStorageType_;
    Text keyApplicationTag_;
};

}  // namespace keystead
