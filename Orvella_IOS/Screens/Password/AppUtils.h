#pragma once

#include <string>

namespace orvella {

// Helpers shared by the app's screens. One instance, made on first use, kept for the process.
class AppUtils {
public:
    // At least eight characters (code points) with an upper-case A-Z, one of ! @ # $ & *, a
    // digit 0-9 and a lower-case a-z, in any order; other letters and marks are allowed but count
    // for no class.
    static constexpr const char* kPasswordPattern = "^(?=.*[A-Z])(?=.*[!@#$&*])(?=.*[0-9])(?=.*[a-z]).{8,}$";

    static AppUtils& shared();

    // The password rule: the text, with blanks and tabs removed at both ends, matches
    // kPasswordPattern as a whole.
    bool isValidPassword(const std::string& text) const;

private:
    AppUtils() = default;
};

}  // namespace orvella
