/*
 * Turns the raw text of an FTP directory listing into entries, reading either MLSD facts or the
 * free-form lines of LIST in Unix or DOS style. parseListing cuts the data into lines and gives
 * each one to the line parsers, which return an entry or nothing; lines without a result are
 * dropped silently. The line parsers share strict helpers for numbers, months and calendar times,
 * so malformed text is refused rather than half read. No state is kept between lines or calls: the
 * only outside input is now, which serves to date Unix lines that carry no year.
 */
#include "ftp/list_parser.hpp"

#include <cctype>
#include <ctime>

#include "core/text.hpp"

namespace pelarim::ftp {

namespace {

// Accepts decimal digits alone: a sign, a blank or an empty string fails. On failure out keeps its
// old value, so callers can rely on their defaults.
bool parseUnsigned(std::string_view s, uint64_t& out)
{
    if (s.empty() || s.size() > 20)
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, because unsigned overflow would wrap unnoticed. With v =
        // 1844674407370955161 a final 5 still fits and gives UINT64_MAX, while a final 6 is
        // refused.
        if (v > (UINT64_MAX - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    out = v;
    return true;
}

// Zero-based, with -1 for no match and case ignored; callers add 1 before passing the month to
// utcTime.
int monthIndex(std::string_view m)
{
    static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    if (m.size() != 3)
        return -1;
    const std::string lower = text::asciiLower(m);
    for (int i = 0; i < 12; ++i) {
        if (lower == names[i])
            return i;
    }
    return -1;
}

bool isLeapYear(uint64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Seconds since the epoch of a calendar time in UTC (month 1-12); absent for
// any field out of range or a day the month does not have (Feb 31), so a
// server's number never wraps into another date.
std::optional<int64_t> utcTime(uint64_t year, uint64_t month, uint64_t day, uint64_t hour, uint64_t minute,
                               uint64_t second)
{
    static const uint64_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must come before the table lookup, since month - 1 is used as an index, and before the casts
    // to int below. Second 60 is let through for leap seconds; timegm carries it into the next
    // minute.
    if (year < 1900 || year > 9999 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    const uint64_t monthDays = days[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
    if (day < 1 || day > monthDays)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = static_cast<int>(year) - 1900;
    tm.tm_mon = static_cast<int>(month) - 1;
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_sec = static_cast<int>(second);
    return static_cast<int64_t>(timegm(&tm));
}

// Splits off whitespace-separated tokens, remembering where each ends.
struct Token
{
    // A view into the tokenized line, valid only as long as that line's storage. end is the index
    // just past the token, from which callers find where the file name begins.
    std::string_view text;
    size_t end;
};
// Only the space character separates, and runs of spaces count as one. Stopping at max leaves the
// rest of the line unsplit, so a name with spaces can be taken whole from the line.
std::vector<Token> tokens(std::string_view line, size_t max)
{
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size() && out.size() < max) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i >= line.size())
            break;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        out.push_back({line.substr(start, i - start), i});
    }
    return out;
}

// Reads nine characters after the file type and ignores anything beyond them, such as the + some
// servers append. Example: "drwxr-sr-x" gives 0755 plus 02000 for the s in the group's place, so
// 02755. An unexpected character makes the result absent, which parseUnixLine uses to reject the
// line.
std::optional<uint32_t> unixPermissions(std::string_view mode)
{
    if (mode.size() < 10)
        return std::nullopt;
    uint32_t bits = 0;
    static const uint32_t masks[9] = {0400, 0200, 0100, 040, 020, 010, 04, 02, 01};
    for (int i = 0; i < 9; ++i) {
        const char c = mode[1 + i];
        const bool exec = (i % 3) == 2;
        if (c == '-')
            continue;
        if (!exec) {
            if (c != "rw"[i % 3])
                return std::nullopt;
            bits |= masks[i];
            continue;
        }
        // s/t: execute plus set-id/sticky; S/T: the special bit alone.
        const uint32_t special = i == 2 ? 04000 : i == 5 ? 02000 : 01000;
        if (c == 'x')
            bits |= masks[i];
        else if (c == 's' || c == 't')
            bits |= masks[i] | special;
        else if (c == 'S' || c == 'T')
            bits |= special;
        else
            return std::nullopt;
    }
    return bits;
}

} // namespace

std::optional<ParsedEntry> parseMlsdLine(std::string_view line)
{
    // The first space ends the facts; later spaces and semicolons belong to the name.
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    ParsedEntry e;
    e.name = std::string(line.substr(space + 1));
    if (e.name.empty())
        return std::nullopt;
    std::string_view facts = line.substr(0, space);
    while (!facts.empty()) {
        const size_t semi = facts.find(';');
        const std::string_view fact = facts.substr(0, semi);
        facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
        const size_t eq = fact.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string key = text::asciiLower(fact.substr(0, eq));
        const std::string_view value = fact.substr(eq + 1);
        const std::string lowerValue = text::asciiLower(value);
        if (key == "type") {
            // The listed directory itself and its parent are not children, so they yield no entry
            // whatever name they carry.
            if (lowerValue == "cdir" || lowerValue == "pdir")
                return std::nullopt;
            e.isDirectory = lowerValue == "dir";
            // Only the start is compared, because a link's target may follow, as in
            // "OS.unix=slink:/target". Such an entry is not marked as a directory.
            e.isLink =
                lowerValue.rfind("os.unix=slink", 0) == 0 || lowerValue.rfind("os.unix=symlink", 0) == 0;
        } else if (key == "size" || key == "sizd") {
            uint64_t size = 0;
            if (parseUnsigned(value, size))
                e.size = size;
        } else if (key == "modify" && value.size() >= 14) {
            // The fixed-width fields take 14 characters, which the length test above guarantees; a
            // fraction after them is ignored. "20240229123456.789" becomes 2024-02-29 12:34:56
            // UTC.
            uint64_t parts[6] = {};
            const size_t widths[6] = {4, 2, 2, 2, 2, 2};
            size_t pos = 0;
            bool ok = true;
            for (int i = 0; i < 6 && ok; ++i) {
                ok = parseUnsigned(value.substr(pos, widths[i]), parts[i]);
                pos += widths[i];
            }
            if (ok)
                e.modified = utcTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
        } else if (key == "unix.mode") {
            // Some servers write Python's octal form, "0o644".
            std::string_view digits = value;
            if (lowerValue.rfind("0o", 0) == 0)
                digits.remove_prefix(2);
            uint32_t mode = 0;
            // Seven octal digits need at most 21 bits, so mode cannot overflow. The mask below
            // drops file type bits: "100644" is stored as 0644.
            bool ok = !digits.empty() && digits.size() <= 7;
            for (char c : digits) {
                if (c < '0' || c > '7')
                    ok = false;
                else
                    mode = mode * 8 + static_cast<uint32_t>(c - '0');
            }
            if (ok)
                e.permissions = mode & 07777u;
        }
    }
    return e;
}

std::optional<ParsedEntry> parseUnixLine(std::string_view line, int64_t now)
{
    // In the usual layout the month is token 5 and the name starts at token 8, so nine tokens are
    // enough to reach the time column.
    const auto t = tokens(line, 9);
    if (t.size() < 6)
        return std::nullopt;
    const std::string_view mode = t[0].text;
    if (mode.size() < 10 || std::string_view("-dlbcps").find(mode[0]) == std::string_view::npos)
        return std::nullopt;
    const auto permissions = unixPermissions(mode);
    if (!permissions)
        return std::nullopt;
    // The month is the first token after the size; owner or group may be
    // missing, so look for it rather than counting.
    for (size_t m = 3; m + 2 < t.size() + 0 && m < 8; ++m) {
        const int month = monthIndex(t[m].text);
        if (month < 0)
            continue;
        uint64_t size = 0, day = 0;
        // Requiring numbers on both sides keeps an owner or group called "may" from passing as the
        // month: in "-rw-r--r-- 1 jan may 120 Mar 3 2024 x" the token before "may" is no number,
        // so the search goes on to "Mar".
        if (!parseUnsigned(t[m - 1].text, size) || !parseUnsigned(t[m + 1].text, day))
            continue;
        const std::string_view when = t[m + 2].text;
        std::optional<int64_t> modified;
        const size_t colon = when.find(':');
        if (colon != std::string_view::npos) {
            uint64_t hour = 0, minute = 0;
            if (!parseUnsigned(when.substr(0, colon), hour) || !parseUnsigned(when.substr(colon + 1), minute))
                continue;
            // No year: the most recent such date not more than a day ahead (Feb 29
            // only in a leap year).
            std::time_t nowT = static_cast<std::time_t>(now);
            std::tm nowTm{};
            gmtime_r(&nowT, &nowTm);
            const uint64_t year = static_cast<uint64_t>(nowTm.tm_year) + 1900;
            modified = utcTime(year, month + 1, day, hour, minute, 0);
            // The listed time is read as UTC, so a server in a zone ahead of it can seem to be
            // hours in the future; the day of slack allows for that. On 10 January 2025, "Dec 31
            // 23:00" would lie months ahead and is therefore dated 2024. If neither year has the
            // date, the time stays absent but the entry is kept.
            if (!modified || *modified > now + 86400)
                modified = utcTime(year - 1, month + 1, day, hour, minute, 0);
        } else {
            uint64_t year = 0;
            if (!parseUnsigned(when, year))
                continue;
            modified = utcTime(year, month + 1, day, 0, 0, 0);
        }
        // The name is everything after the single space that follows the date.
        const size_t nameStart = t[m + 2].end + 1;
        if (nameStart >= line.size())
            return std::nullopt;
        ParsedEntry e;
        e.name = std::string(line.substr(nameStart));
        e.isDirectory = mode[0] == 'd';
        e.isLink = mode[0] == 'l';
        if (e.isLink) {
            // The link's target is cut off: "current -> releases/42" leaves "current".
            const size_t arrow = e.name.find(" -> ");
            if (arrow != std::string::npos)
                e.name.resize(arrow);
        }
        e.size = size;
        e.modified = modified;
        e.permissions = permissions;
        // Cutting off the target can leave nothing, and an entry without a name is refused.
        if (e.name.empty())
            return std::nullopt;
        return e;
    }
    return std::nullopt;
}

std::optional<ParsedEntry> parseDosLine(std::string_view line)
{
    const auto t = tokens(line, 3);
    if (t.size() < 3)
        return std::nullopt;
    // Date: MM-DD-YY or MM-DD-YYYY.
    const std::string_view date = t[0].text;
    // The length test makes the fixed positions below valid and leaves two or four digits for the
    // year.
    if (date.size() != 8 && date.size() != 10)
        return std::nullopt;
    if (date[2] != '-' || date[5] != '-')
        return std::nullopt;
    uint64_t month = 0, day = 0, year = 0;
    if (!parseUnsigned(date.substr(0, 2), month) || !parseUnsigned(date.substr(3, 2), day) ||
        !parseUnsigned(date.substr(6), year)) {
        return std::nullopt;
    }
    if (date.size() == 8)
        year += year < 70 ? 2000 : 1900;
    // Time: HH:MM with an optional AM/PM suffix.
    std::string_view time = t[1].text;
    int addHours = 0;
    if (time.size() > 2) {
        const std::string suffix = text::asciiLower(time.substr(time.size() - 2));
        if (suffix == "am" || suffix == "pm") {
            addHours = suffix == "pm" ? 12 : 0;
            time.remove_suffix(2);
        }
    }
    const size_t colon = time.find(':');
    uint64_t hour = 0, minute = 0;
    if (colon == std::string_view::npos || !parseUnsigned(time.substr(0, colon), hour) ||
        !parseUnsigned(time.substr(colon + 1), minute)) {
        return std::nullopt;
    }
    // The suffix was cut from time only if it was AM or PM, so a difference in length tells a
    // 12-hour clock.
    const bool twelveHour = time.size() != t[1].text.size();
    // 1-12 with AM/PM (12AM is midnight, 12PM noon); a larger hour leaves the
    // time unknown instead of losing its PM.
    if (twelveHour && hour > 12)
        hour = 24;
    else if (addHours == 12 && hour < 12)
        hour += 12;
    else if (addHours == 0 && twelveHour && hour == 12)
        hour = 0;
    ParsedEntry e;
    if (t[2].text == "<DIR>") {
        e.isDirectory = true;
    } else if (!parseUnsigned(t[2].text, e.size)) {
        return std::nullopt;
    }
    size_t nameStart = t[2].end;
    // Unlike in Unix lines, all spaces before the name are skipped as column padding; those inside
    // it stay.
    while (nameStart < line.size() && line[nameStart] == ' ')
        ++nameStart;
    if (nameStart >= line.size())
        return std::nullopt;
    e.name = std::string(line.substr(nameStart));
    e.modified = utcTime(year, month, day, hour, minute, 0);
    return e;
}

std::vector<ParsedEntry> parseListing(std::string_view data, ListingFormat format, int64_t now)
{
    std::vector<ParsedEntry> out;
    // Lines end in CRLF; a lone CR or LF belongs to a name. Only a listing
    // without any CRLF is taken to end its lines in LF alone.
    const std::string_view separator = data.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find(separator, pos);
        // The last line may lack a terminator; pos then moves past the end of data and the loop
        // stops.
        if (end == std::string_view::npos)
            end = data.size();
        const std::string_view line = data.substr(pos, end - pos);
        pos = end + separator.size();
        if (line.empty())
            continue;
        std::optional<ParsedEntry> entry;
        if (format == ListingFormat::Mlsd) {
            entry = parseMlsdLine(line);
        } else {
            // The order cannot change the result: a Unix line starts with a type character, a DOS
            // line with a digit. Lines that fit neither, such as "total 12", are skipped.
            entry = parseUnixLine(line, now);
            if (!entry)
                entry = parseDosLine(line);
        }
        if (!entry || entry->name == "." || entry->name == "..")
            continue;
        out.push_back(std::move(*entry));
    }
    return out;
}

} // namespace pelarim::ftp
