/*
 * Converts between microseconds since the Unix epoch and ISO 8601 text. The parser walks the text
 * with a single position that its two helpers advance only on success, so the checks chain with ||
 * and the first mismatch ends the parse with nothing. Ranges are checked only once the whole text
 * is consumed, and then the fields are folded into one UTC count.
 */
#include "iso_time.h"

#include <chrono>
#include <cstdio>

namespace quorvanth::account {
namespace {

// Callers ask for two or four digits, so value cannot overflow. On failure pos stays where it was,
// but value may hold a partial number.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t count, int& value)
{
    if (pos + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

} // namespace

std::string formatIsoTime(std::int64_t micros)
{
    using namespace std::chrono;
    const sys_time<microseconds> time{microseconds{micros}};
    // floor rounds towards the past, so the time of day is never negative: -1 gives 1969-12-31 and
    // 23:59:59.999999.
    const auto day = floor<days>(time);
    const year_month_day ymd{day};
    const hh_mm_ss hms{floor<microseconds>(time - day)};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                  static_cast<long long>(hms.seconds().count()));
    std::string out(buffer);
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(hms.subseconds().count()));
    // The fraction goes in front of the closing Z.
    out.insert(out.size() - 1, fraction);
    return out;
}

std::optional<std::int64_t> parseIsoTime(std::string_view text)
{
    using namespace std::chrono;
    std::size_t pos = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!readDigits(text, pos, 4, y) || !expect(text, pos, '-') || !readDigits(text, pos, 2, mo) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, d))
        return std::nullopt;
    if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' '))
        return std::nullopt;
    ++pos;
    if (!readDigits(text, pos, 2, h) || !expect(text, pos, ':') || !readDigits(text, pos, 2, mi) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, s))
        return std::nullopt;
    std::int64_t fractionMicros = 0;
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        std::size_t digits = 0;
        std::int64_t scale = 100000;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits after the sixth are consumed but dropped, without rounding: ".5" gives 500000
            // and ".1234567" gives 123456.
            if (digits < 6) {
                fractionMicros += (text[pos] - '0') * scale;
                scale /= 10;
            }
            ++digits;
            ++pos;
        }
        if (digits == 0)
            return std::nullopt;
    }
    std::int64_t offsetSeconds = 0;
    if (pos < text.size()) {
        const char sign = text[pos];
        // A Z counts only as the last character; otherwise pos stays on it and the length check
        // below rejects the text.
        if ((sign == 'Z' || sign == 'z') && pos + 1 == text.size()) {
            ++pos;
        } else if (sign == '+' || sign == '-') {
            ++pos;
            int oh = 0, om = 0;
            if (!readDigits(text, pos, 2, oh))
                return std::nullopt;
            if (pos < text.size() && text[pos] == ':')
                ++pos;
            if (!readDigits(text, pos, 2, om) || oh > 23 || om > 59)
                return std::nullopt;
            // The offset is how far local time is ahead of UTC, so it is subtracted later:
            // 10:00:00+02:00 gives 7200 here and 08:00:00 UTC.
            offsetSeconds = (sign == '+' ? 1 : -1) * (oh * 3600 + om * 60);
        }
    }
    if (pos != text.size())
        return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() refuses dates such as 30 February. Second 60 is let through for leap seconds and lands
    // on the first second of the next minute.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    const auto dayStart = sys_days{ymd}.time_since_epoch();
    const std::int64_t seconds =
        duration_cast<std::chrono::seconds>(dayStart).count() + h * 3600 + mi * 60 + s - offsetSeconds;
    return seconds * 1'000'000 + fractionMicros;
}

} // namespace quorvanth::account
