#include "platform/foundation/DateFormatter.h"

#include <mutex>

#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/timezone.h>

namespace platform::foundation {

struct DateFormatter::Impl {
    std::mutex mutex;  // ICU formatters are not safe for concurrent use
    std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter(std::string pattern, std::string timeZone, std::string locale) : impl_(new Impl) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                           icu::Locale(locale.c_str()), status);
    if (U_FAILURE(status)) {
        impl_->format.reset();
        return;
    }
    impl_->format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    impl_->format->setLenient(false);
}

DateFormatter::~DateFormatter() = default;

namespace {

// No field of a pattern takes more digits in a row than this, adjacent numeric fields together
// included ("yyyyMMddHHmmssSSSSSSSSS" is 23). ICU's parser reads every digit a fraction-of-second
// field is given and fails (a division by zero that ends the process) from 35 digits on, in any
// script's digits; text with a longer run cannot fit a pattern and never reaches it.
constexpr int32_t kMaxDigitRun = 32;

bool hasOverlongDigitRun(const icu::UnicodeString& text) {
    int32_t run = 0;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        run = u_isdigit(text.char32At(i)) ? run + 1 : 0;
        if (run > kMaxDigitRun) return true;
    }
    return false;
}

}  // namespace

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
    if (!impl_->format) return std::nullopt;
    auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (hasOverlongDigitRun(input)) return std::nullopt;
    std::lock_guard lock(impl_->mutex);
    icu::ParsePosition pos(0);
    UDate d = impl_->format->parse(input, pos);
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length()) return std::nullopt;
    return Date::fromUnixTime(d / 1000.0);
}

std::string DateFormatter::stringFromDate(Date date) const {
    if (!impl_->format) return {};
    std::lock_guard lock(impl_->mutex);
    icu::UnicodeString out;
    impl_->format->format(date.unixTime() * 1000.0, out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

}  // namespace platform::foundation
