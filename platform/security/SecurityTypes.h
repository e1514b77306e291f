/*
 * Declares the vocabulary shared by the key, trust, random and keychain functions: numeric
 * statuses, the short strings used as dictionary keys and values, bit-mask access-control flags
 * and raw-signature padding codes.
 */
#pragma once

#include <cstdint>
#include <string>

namespace platform::security {

using OSStatus = std::int32_t;

// Status values, as the platform numbers them.
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecUnimplemented = -4;
// Returned for malformed arguments throughout, and also when a digest does not fit the chosen
// padding.
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecAllocate = -108;
inline constexpr OSStatus errSecUserCanceled = -128;
// Key generation returns this when a passcode-only protection class is requested on a device
// without a passcode; the authenticator may also return it.
inline constexpr OSStatus errSecNotAvailable = -25291;
inline constexpr OSStatus errSecAuthFailed = -25293;
inline constexpr OSStatus errSecDuplicateItem = -25299;
// Resetting a keychain entry treats this as success, since the item is already gone.
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;
inline constexpr OSStatus errSecDecode = -26275;
inline constexpr OSStatus errSecVerifyFailed = -67808;
inline constexpr OSStatus errSecCertificateExpired = -67818;
inline constexpr OSStatus errSecNotTrusted = -67843;
inline constexpr OSStatus errSecHostNameMismatch = -67602;

// Item classes (values of kSecClass).
inline const std::string kSecClassGenericPassword = "genp";
inline const std::string kSecClassKey = "keys";
inline const std::string kSecClassCertificate = "cert";

// Attribute keys of keychain items and of key-generation parameters.
inline const std::string kSecClass = "class";
inline const std::string kSecAttrLabel = "labl";
inline const std::string kSecAttrApplicationTag = "atag";
inline const std::string kSecAttrKeyType = "type";
inline const std::string kSecAttrKeyClass = "kcls";
// Key generation accepts a number or a string of decimal digits here.
inline const std::string kSecAttrKeySizeInBits = "bsiz";
inline const std::string kSecAttrTokenID = "tkid";
// Key generation reads this separately for each half of a pair.
inline const std::string kSecAttrIsPermanent = "perm";
inline const std::string kSecAttrAccessControl = "accc";
inline const std::string kSecAttrAccessible = "pdmn";
inline const std::string kSecAttrService = "svce";
inline const std::string kSecAttrAccount = "acct";
inline const std::string kSecAttrGeneric = "gena";
inline const std::string kSecAttrAccessGroup = "agrp";
// These two keys name nested dictionaries in the generation parameters. A member named inside one
// shadows the same member at the top level for that half of the pair.
inline const std::string kSecPublicKeyAttrs = "public";
inline const std::string kSecPrivateKeyAttrs = "private";

// Values and return keys.
inline const std::string kSecValueData = "v_Data";
// Carries the key object itself, not its bytes; deleting a generated item matches on it.
inline const std::string kSecValueRef = "v_Ref";
inline const std::string kSecValuePersistentRef = "v_PersistentRef";
inline const std::string kSecReturnData = "r_Data";
inline const std::string kSecReturnRef = "r_Ref";
inline const std::string kSecReturnPersistentRef = "r_PersistentRef";
inline const std::string kSecReturnAttributes = "r_Attributes";
inline const std::string kSecMatchLimit = "m_Limit";
inline const std::string kSecMatchLimitOne = "m_LimitOne";
inline const std::string kSecMatchLimitAll = "m_LimitAll";
// The prompt supplied at lookup is kept with the key and shown when a protected use asks the user.
inline const std::string kSecUseOperationPrompt = "u_OpPrompt";

// Key types: deliberately texts other than "EC" and "RSA".
inline const std::string kSecAttrKeyTypeEC = "key-type-ec-secp";
inline const std::string kSecAttrKeyTypeRSA = "key-type-rsa";
// Key classes (values of kSecAttrKeyClass). Certificate items of the SDK's own store use
// kSecClassCertificate as a key class as well.
inline const std::string kSecAttrKeyClassPublic = "0";
inline const std::string kSecAttrKeyClassPrivate = "1";
inline const std::string kSecAttrKeyClassSymmetric = "2";
// The secure element's token.
inline const std::string kSecAttrTokenIDSecureEnclave = "token-secure-element";

// Protection classes.
inline const std::string kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly = "akpu";
inline const std::string kSecAttrAccessibleWhenUnlocked = "ak";
inline const std::string kSecAttrAccessibleWhenUnlockedThisDeviceOnly = "aku";
inline const std::string kSecAttrAccessibleAfterFirstUnlock = "ck";

// Access-control flags.
using SecAccessControlCreateFlags = std::uint64_t;
// Flags combine with |. User presence takes precedence over biometry, and biometry over passcode,
// when the authenticator's mode is chosen.
inline constexpr SecAccessControlCreateFlags kSecAccessControlUserPresence = 1u << 0;
inline constexpr SecAccessControlCreateFlags kSecAccessControlBiometryAny = 1u << 1;
inline constexpr SecAccessControlCreateFlags kSecAccessControlDevicePasscode = 1u << 4;
inline constexpr SecAccessControlCreateFlags kSecAccessControlPrivateKeyUsage = 1u << 30;

// Raw-signature paddings.
using SecPadding = std::uint32_t;
// No padding means the digest is zero-extended on the left to the RSA modulus length.
inline constexpr SecPadding kSecPaddingNone = 0;
inline constexpr SecPadding kSecPaddingPKCS1 = 1;
// Each of these selects a hash whose size the digest must match exactly; EC keys ignore every
// padding value.
inline constexpr SecPadding kSecPaddingPKCS1SHA1 = 0x8002;
inline constexpr SecPadding kSecPaddingPKCS1SHA256 = 0x8004;
inline constexpr SecPadding kSecPaddingPKCS1SHA384 = 0x8005;
inline constexpr SecPadding kSecPaddingPKCS1SHA512 = 0x8006;

}  // namespace platform::security
