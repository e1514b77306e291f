#include "platform/ui/Locale.h"

#include <mutex>
#include <set>

#include "platform/foundation/SharedState.h"

namespace platform::ui {

namespace {
struct LocaleState {
    std::mutex mutex;
    std::vector<std::string> languages{"en"};
};
LocaleState& state() {
    static LocaleState* s = [] {
        auto* st = new LocaleState;
        foundation::SharedState::registerReset("platform.ui.Locale", [st] {
            std::lock_guard lock(st->mutex);
            st->languages = {"en"};
        });
        return st;
    }();
    return *s;
}
}  // namespace

std::vector<std::string> Locale::preferredLanguages() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.languages;
}

void Locale::setPreferredLanguages(std::vector<std::string> languages) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.languages = std::move(languages);
}

std::string Locale::currentLanguage() {
    auto langs = preferredLanguages();
    return langs.empty() ? "en" : langs.front();
}

std::string Locale::languageCode(const std::string& tag) {
    auto cut = tag.find_first_of("-_");
    return cut == std::string::npos ? tag : tag.substr(0, cut);
}

bool Locale::isRightToLeft(const std::string& tag) {
    static const std::set<std::string> rtl{"ar", "he", "iw", "fa", "ur", "yi", "ps", "sd", "ug", "dv", "ckb"};
    return rtl.count(languageCode(tag)) > 0;
}

}  // namespace platform::ui
