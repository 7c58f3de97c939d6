/*
 * Converts text between raw remote bytes, UTF-8, log lines and shell words, and takes remote paths
 * apart. The UTF-8 functions walk their input with validSequenceLength, which tells them how far
 * to step, and differ in what they do with a byte it rejects. The path functions work on the
 * characters alone: they ask no server and resolve neither ".." nor links. No state is kept
 * between calls; temporarySibling alone asks the kernel for data, and throws when it gets none.
 */
#include "core/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <sys/random.h>

namespace pelarim::text {

std::string asciiLower(std::string_view s)
{
    std::string out(s);
    // Comparing ranges instead of calling tolower keeps the locale out of it, and bytes of 0x80
    // and above pass unchanged.
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
size_t validSequenceLength(std::string_view s, size_t i)
{
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t c = b(i);
    if (c < 0x80)
        return 1;
    size_t n = 0;
    uint32_t cp = 0;
    // The lead byte's high bits give the length and its low bits start the code point. A stray
    // continuation byte (10xxxxxx) matches no branch and is invalid.
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else
        return 0;
    // Checked before the loop reads ahead: a character cut off at the end of the text must not be
    // read past it.
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are invalid.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000))
        return 0;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}
} // namespace

std::string sanitizeUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const size_t n = validSequenceLength(s, i);
        if (n == 0) {
            // Steps one byte only, so a valid character right after a bad byte survives. A cut-off
            // E2 82 therefore yields two replacement characters.
            out.append("\xEF\xBF\xBD");
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

namespace {
constexpr uint32_t kEscapeBase = 0xEF00;

// The UTF-8 form of a character of the escape range U+EF80-U+EFFF.
void appendEscape(std::string& out, uint8_t byte)
{
    // Byte 0xE9 becomes U+EFE9, written as EE BF A9. Callers pass bytes of 0x80 and above, which
    // keeps the result inside the escape range and always three bytes long.
    const uint32_t cp = kEscapeBase + byte;
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

// Whether the n-byte sequence at s[i] encodes a character of the escape range.
bool isEscape(std::string_view s, size_t i, size_t n)
{
    // The range starts at EE BE 80 and ends at EE BF BF, so masking the low bit of the second byte
    // covers both halves. Testing n first keeps the later reads within the text.
    return n == 3 && static_cast<uint8_t>(s[i]) == 0xEE && (static_cast<uint8_t>(s[i + 1]) & 0xFE) == 0xBE;
}
} // namespace

std::string fromRemote(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII, most names, are copied whole.
        size_t ascii = i;
        while (ascii < bytes.size() && static_cast<uint8_t>(bytes[ascii]) < 0x80)
            ++ascii;
        if (ascii > i) {
            out.append(bytes.substr(i, ascii - i));
            i = ascii;
            continue;
        }
        const size_t n = validSequenceLength(bytes, i);
        // A genuine character of the escape range is escaped byte by byte too, giving three
        // characters; left alone, toRemote would collapse it into a single byte.
        if (n == 0 || isEscape(bytes, i, n)) {
            const size_t raw = n == 0 ? 1 : n;
            for (size_t k = 0; k < raw; ++k)
                appendEscape(out, static_cast<uint8_t>(bytes[i + k]));
            i += raw;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string toRemote(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t n = validSequenceLength(text, i);
        // An invalid byte has n == 0, which isEscape rejects, so it falls to the other branch and
        // is copied as it is.
        if (isEscape(text, i, n)) {
            const uint32_t cp = ((static_cast<uint8_t>(text[i]) & 0x0Fu) << 12) |
                                ((static_cast<uint8_t>(text[i + 1]) & 0x3Fu) << 6) |
                                (static_cast<uint8_t>(text[i + 2]) & 0x3Fu);
            out.push_back(static_cast<char>(cp - kEscapeBase));
            i += 3;
        } else {
            const size_t raw = n == 0 ? 1 : n;
            out.append(text.substr(i, raw));
            i += raw;
        }
    }
    return out;
}

std::string printable(std::string_view s)
{
    static const char* hex = "0123456789abcdef";
    const auto escape = [&](std::string& out, uint8_t b) {
        out.append("\\x");
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    };
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        const size_t n = validSequenceLength(s, i);
        const auto b = static_cast<uint8_t>(s[i]);
        // The length is tested first because a byte of 0x80 or above is acceptable only as part of
        // a valid character. A tab comes out as \x09.
        if (n == 0 || b < 0x20 || b == 0x7f) {
            escape(out, b);
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string shellQuote(std::string_view s)
{
    // The quotes are added even around an empty text, which stays one empty argument instead of
    // vanishing from the command.
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out.append("'\\''");
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::string shellQuotePath(std::string_view path)
{
    // Quoting does not stop a command from taking a leading "-" as an option; "-rf" becomes
    // './-rf', which names the same file.
    if (!path.empty() && path.front() == '-')
        return shellQuote(std::string("./").append(path));
    return shellQuote(path);
}

std::string portableShellLine(std::string_view script)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    encoded.reserve((script.size() + 2) / 3 * 4);
    for (size_t i = 0; i < script.size(); i += 3) {
        const size_t n = std::min<size_t>(3, script.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k) {
            // Missing bytes of the last group count as zero, so the shifts below stay the same for
            // every group.
            group = (group << 8) | (k < n ? static_cast<uint8_t>(script[i + k]) : 0u);
        }
        for (size_t k = 0; k < 4; ++k) {
            // n input bytes fill n + 1 characters and "=" pads the rest: "a" alone encodes to
            // YQ==.
            encoded.push_back(k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3f] : '=');
        }
    }
    // base64 never starts with "-" or "=" (an option, zsh's =command), holds no
    // quote or backslash, and echo is a builtin of every shell. Single quotes
    // around text without ' or \ mean the same in all of them.
    // A server without base64 must fail the command, not run an empty script
    // and report success.
    if (encoded.empty())
        return "exec /bin/sh -c ':'";
    // The assignment takes the status of base64, the last command of the pipe, which is how a
    // failed decode reaches exit 127. The double quotes around $s keep the script's line breaks
    // for eval.
    return "exec /bin/sh -c 's=$(echo " + encoded + " | base64 -d) || exit 127; eval \"$s\"'";
}

bool isSafeEntryName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // A slash would make one listed name lead into another directory, and a NUL would end the path
    // early in a C call.
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool containsLineBreakOrNul(std::string_view s)
{
    // The explicit length 3 is needed: without it the view would stop at the NUL and never search
    // for it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string joinRemote(std::string_view dir, std::string_view name)
{
    std::string out(dir);
    // An empty directory gives the bare name, so a relative path does not turn into one from the
    // root.
    if (out.empty())
        return std::string(name);
    if (out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

std::string baseName(std::string_view path)
{
    // Trailing slashes go first, so "/a/b/" yields "b"; the size test leaves "/" itself standing.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::string parentDirectory(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    // Cutting at position 0 would give an empty string instead of the root.
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

bool endsWith(std::string_view s, std::string_view suffix)
{
    // The size test must come first, or the subtraction would wrap around for a short text.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string temporarySibling(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const std::string_view dir =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return {};
    // Leaves room below the usual 255-byte limit, cut where a character starts.
    constexpr size_t kKeep = 100;
    if (name.size() > kKeep) {
        size_t n = kKeep;
        // name[n] is the first byte dropped; while it continues a character, the cut moves back. A
        // two-byte character at positions 99 and 100 is left out whole, keeping 99 bytes.
        while (n > 0 && (static_cast<uint8_t>(name[n]) & 0xC0) == 0x80)
            --n;
        name = name.substr(0, n);
    }
    uint8_t random[8];
    size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        // A signal may interrupt the call before it delivers anything, and a short result is
        // topped up by the next round.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("no random bytes for a temporary name");
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    // Behind the directory come at most 1 + 100 + 4 + 16 + 5 = 126 bytes.
    std::string out(dir);
    out.push_back('.');
    out.append(name);
    out.append(".qv-");
    for (uint8_t b : random) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    out.append(".part");
    return out;
}

} // namespace pelarim::text
