/*
 * Keeps process-wide language and time-zone settings behind one mutex in a heap object that is
 * never destroyed. Each setter advances ConfigurationEpoch after storing its value, and getters
 * return copies taken under the lock.
 */
#include "platform/ui/Locale.h"

#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include <unicode/timezone.h>

#include "platform/foundation/ConfigurationEpoch.h"

namespace platform::ui {

namespace {
struct LocaleState {
    std::mutex mutex;
    std::vector<std::string> languages{"en"};
    std::optional<std::string> timeZone;
};
LocaleState& localeState() {
    static auto* s = new LocaleState;
    return *s;
}
}  // namespace

std::vector<std::string> Locale::preferredLanguages() {
    auto& s = localeState();
    std::lock_guard lock(s.mutex);
    return s.languages;
}

void Locale::setPreferredLanguages(std::vector<std::string> languages) {
    auto& s = localeState();
    std::lock_guard lock(s.mutex);
    s.languages = std::move(languages);
    foundation::ConfigurationEpoch::advance();
}

std::string Locale::currentLanguage() {
    auto langs = preferredLanguages();
    // An empty list set by a caller falls back to "en".
    return langs.empty() ? "en" : langs.front();
}

std::string Locale::languageCode(const std::string& tag) {
    // Cuts at the first '-' or '_'; a tag with neither is returned whole.
    auto cut = tag.find_first_of("-_");
    return cut == std::string::npos ? tag : tag.substr(0, cut);
}

bool Locale::isRightToLeft(const std::string& tag) {
    // Compares the language code only, so "ar-EG" counts as right to left.
    static const std::set<std::string> rtl{"ar", "he", "iw", "fa", "ur", "yi", "ps", "sd", "ug", "dv", "ckb"};
    return rtl.count(languageCode(tag)) > 0;
}

std::string Locale::timeZone() {
    {
        auto& s = localeState();
        std::lock_guard lock(s.mutex);
        if (s.timeZone) return *s.timeZone;
    }
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (host) host->getID(id);
    std::string out;
    id.toUTF8String(out);
    // With no override, the host zone is detected again on every call. A failed detection or
    // "Etc/Unknown" falls back to UTC.
    return out.empty() || out == "Etc/Unknown" ? std::string("UTC") : out;
}

void Locale::setTimeZone(std::optional<std::string> identifier) {
    auto& s = localeState();
    std::lock_guard lock(s.mutex);
    s.timeZone = std::move(identifier);
    foundation::ConfigurationEpoch::advance();
}

}  // namespace platform::ui
