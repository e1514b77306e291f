/*
 * Builds the default "User-Agent" and "Accept-Language" values and packs them into one header set;
 * a User-Agent that is not plain ASCII goes through an ICU transliterator.
 */
#include "platform/net/DefaultHeaders.h"

#include <cstdio>
#include <memory>

#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace platform::net {

namespace {
bool isAsciiText(const std::string& s) {
    // Bytes are read unsigned, so each byte of a multi-byte UTF-8 character is above 0x7F and
    // makes the text non-ASCII.
    for (unsigned char c : s)
        if (c > 0x7F) return false;
    return true;
}

std::string toAscii(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
        "Any-Latin; Latin-ASCII; [:^ASCII:] Remove", UTRANS_FORWARD, status));
    // Without a transliterator, the fallback drops every byte above 0x7F, so an accented letter
    // vanishes instead of being folded.
    if (U_FAILURE(status) || !t) {
        std::string out;
        for (unsigned char c : text)
            if (c <= 0x7F) out.push_back(static_cast<char>(c));
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    t->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}
}  // namespace

std::string DefaultHeaders::userAgent(const UserAgentInputs& in) {
    const std::string& name = in.executableName.empty() ? in.bundleIdentifier : in.executableName;
    const std::string& version = in.shortVersion.empty() ? in.bundleVersion : in.shortVersion;
    char scale[32];
    // A scale of 2 gives "2.00", and 1.5 gives "1.50".
    std::snprintf(scale, sizeof scale, "%0.2f", in.screenScale);
    std::string ua = name + "/" + version + " (" + in.deviceModel + "; iOS " + in.osVersion + "; Scale/" + scale + ")";
    return isAsciiText(ua) ? ua : toAscii(ua);
}

std::string DefaultHeaders::acceptLanguage(const std::vector<std::string>& languages) {
    std::string out;
    // At most six entries: i runs from 0 to 5, which gives q from 1.0 down to 0.5.
    for (std::size_t i = 0; i < languages.size() && i < 6; ++i) {
        double q = (10.0 - static_cast<double>(i)) / 10.0;
        char qText[16];
        // "%0.1g" writes 1.0 as "1" and 0.9 as "0.9", so two languages read "en;q=1, fr;q=0.9".
        std::snprintf(qText, sizeof qText, "%0.1g", q);
        if (i) out += ", ";
        out += languages[i] + ";q=" + qText;
    }
    return out;
}

HTTPHeaders DefaultHeaders::headers(const UserAgentInputs& inputs, const std::vector<std::string>& languages) {
    HTTPHeaders h;
    h.set("User-Agent", userAgent(inputs));
    if (!languages.empty()) h.set("Accept-Language", acceptLanguage(languages));
    return h;
}

}  // namespace platform::net
