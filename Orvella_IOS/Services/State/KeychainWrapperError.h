#pragma once

#include <optional>
#include <string>

namespace orvella {

// The keychain wrapper's failures, a localised error: the description is the text below looked
// up in the app's main bundle (the text itself when the bundle has no entry); the failure
// reason, recovery suggestion and help anchor are absent.
class KeychainWrapperError {
public:
    enum class Kind { unhandledError, string2DataConversionError, data2StringConversionError };

    static KeychainWrapperError unhandledError(std::string message) {
        return KeychainWrapperError(Kind::unhandledError, std::move(message));
    }
    static KeychainWrapperError string2DataConversionError() {
        return KeychainWrapperError(Kind::string2DataConversionError, {});
    }
    static KeychainWrapperError data2StringConversionError() {
        return KeychainWrapperError(Kind::data2StringConversionError, {});
    }

    Kind kind() const { return kind_; }
    // The message an unhandledError carries (empty for the other cases).
    const std::string& message() const { return message_; }
    // The message, "String to Data conversion error" or "Data to String conversion error",
    // localised.
    std::string errorDescription() const;
    std::optional<std::string> failureReason() const { return std::nullopt; }
    std::optional<std::string> recoverySuggestion() const { return std::nullopt; }
    std::optional<std::string> helpAnchor() const { return std::nullopt; }

private:
    KeychainWrapperError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

}  // namespace orvella
