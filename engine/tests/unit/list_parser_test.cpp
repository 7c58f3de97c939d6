/*
 * Feeds literal lines to the MLSD, Unix and DOS line parsers, then whole listings to parseListing,
 * and compares names, types, sizes, modes and times. A line parser returns an empty optional for a
 * line it cannot take as an entry, and parseListing leaves such lines out. A bad date is milder:
 * the entry stays and its time is unknown. Times are seconds since the epoch in UTC, and the fixed
 * kNow decides the year where a line gives none, so results do not depend on the day of the run.
 */
#include <gtest/gtest.h>

#include "ftp/list_parser.hpp"

#include <optional>
#include <string>
#include <vector>

using pelarim::ftp::ListingFormat;
using pelarim::ftp::parseDosLine;
using pelarim::ftp::parseListing;
using pelarim::ftp::parseMlsdLine;
using pelarim::ftp::parseUnixLine;

namespace {
// 2024-06-15 12:00:00 UTC
constexpr int64_t kNow = 1718452800;
} // namespace

TEST(MlsdParser, ReadsTypeSizeTimeAndMode)
{
    // The facts end at the first space and the rest is the name, so the space inside "my file.txt"
    // belongs to it.
    auto e =
        parseMlsdLine("type=file;size=1234;modify=20240102030405.123;UNIX.mode=04755;perm=r; my file.txt");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "my file.txt");
    EXPECT_FALSE(e->isDirectory);
    EXPECT_EQ(e->size, 1234u);
    // 2024-01-02 03:04:05 UTC; the fraction .123 is dropped.
    EXPECT_EQ(e->modified, 1704164645);
    EXPECT_EQ(e->permissions, 04755u);

    // Fact names match in any case. With no mode fact the permissions stay empty, which differs
    // from a mode of 0.
    e = parseMlsdLine("Type=dir;Modify=20240102030405; sub");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isDirectory);
    EXPECT_FALSE(e->permissions);

    // Facts may come in another order, and an octal mode may carry the 0o prefix.
    e = parseMlsdLine("modify=20240102030405;size=0;type=file;unix.mode=0o644; py");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->permissions, 0644u);

    // The value of this fact contains a '=' itself, so the fact has to be split at its first one.
    e = parseMlsdLine("type=OS.unix=slink:/etc;size=4; link");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isLink);

    // cdir and pdir stand for the listed directory and its parent, which are not entries in it.
    EXPECT_FALSE(parseMlsdLine("type=cdir; ."));
    EXPECT_FALSE(parseMlsdLine("type=pdir; .."));
    EXPECT_FALSE(parseMlsdLine("nospace"));
    // A broken fact is ignored, not taken as data.
    e = parseMlsdLine("size=abc;modify=2024;type=file; x");
    ASSERT_TRUE(e);
    // The type is still good, so the entry survives: the unusable size reads as 0 and the time,
    // which stops after the year, as unknown.
    EXPECT_EQ(e->size, 0u);
    EXPECT_FALSE(e->modified);
}

TEST(UnixListParser, ReadsTheUsualLsFormats)
{
    struct Case
    {
        const char* line;
        const char* name;
        bool dir;
        bool link;
        uint64_t size;
        int64_t modified;
        uint32_t mode;
    };
    // A clock time takes its year from kNow, so Jan 02 03:04 falls in 2024; a date with a year
    // means midnight UTC. In rwsr-sr-T each s is execute plus a set-id bit and the capital T is
    // sticky without execute, which gives 07754. One space separates the date from the name, so
    // further leading spaces are part of the name. A link's name ends before the arrow.
    const Case cases[] = {
        {"-rw-r--r--    1 1000     1000         1234 Jan 02 03:04 notes.txt", "notes.txt", false, false, 1234,
         1704164640, 0644},
        {"drwxr-xr-x    2 user     group        4096 Dec 31  2020 old dir", "old dir", true, false, 4096,
         1609372800, 0755},
        // A date more than a day ahead belongs to last year.
        {"-rw-------    1 user     group           1 Dec 25 10:00 xmas", "xmas", false, false, 1, 1703498400,
         0600},
        {"lrwxrwxrwx    1 user     group          11 Jun 01 09:30 link -> /etc/passwd", "link", false, true,
         11, 1717234200, 0777},
        {"-rwsr-sr-T    1 user     group           0 Jun 01  2024   two  spaces", "  two  spaces", false,
         false, 0, 1717200000, 07754},
        // Owner only, no group.
        {"-rw-r--r--   1 ftp 77 Feb 29 2024 leap", "leap", false, false, 77, 1709164800, 0644},
    };
    for (const auto& c : cases) {
        const auto e = parseUnixLine(c.line, kNow);
        ASSERT_TRUE(e) << c.line;
        EXPECT_EQ(e->name, c.name) << c.line;
        EXPECT_EQ(e->isDirectory, c.dir) << c.line;
        EXPECT_EQ(e->isLink, c.link) << c.line;
        EXPECT_EQ(e->size, c.size) << c.line;
        EXPECT_EQ(e->modified, c.modified) << c.line;
        EXPECT_EQ(e->permissions, c.mode) << c.line;
    }
    // Refused in turn: the summary line, a size that is not a number, and a line that ends before
    // the name.
    EXPECT_FALSE(parseUnixLine("total 12", kNow));
    EXPECT_FALSE(parseUnixLine("-rw-r--r-- 1 u g notanumber Jan 02 03:04 x", kNow));
    EXPECT_FALSE(parseUnixLine("-rw-r--r-- 1 u g 5 Jan 02 03:04", kNow));
}

TEST(DosListParser, ReadsDirectoriesAndFiles)
{
    auto e = parseDosLine("01-31-24  10:15PM       <DIR>          Program Files");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isDirectory);
    EXPECT_EQ(e->name, "Program Files");
    // The month comes first, 24 means 2024 and 10:15PM is 22:15, so this is 2024-01-31 22:15 UTC.
    EXPECT_EQ(e->modified, 1706739300);

    e = parseDosLine("12-01-1999  12:05AM                 2048 old.bin");
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->isDirectory);
    EXPECT_EQ(e->size, 2048u);
    // 12:05AM is five minutes past midnight: 944006400 for 1999-12-01 plus 300 seconds.
    EXPECT_EQ(e->modified, 944006700);

    // A day-first date with slashes is refused, and so is a line without a name.
    EXPECT_FALSE(parseDosLine("31/01/24 10:15 <DIR> x"));
    EXPECT_FALSE(parseDosLine("01-31-24  10:15PM  <DIR>"));
}

TEST(ListingParser, SplitsLinesFallsBackToDosAndDropsPseudoEntries)
{
    const std::string list = "total 8\r\n"
                             "drwxr-xr-x    2 u g 4096 Jan 02 03:04 .\r\n"
                             "drwxr-xr-x    2 u g 4096 Jan 02 03:04 ..\r\n"
                             "-rw-r--r--    1 u g    5 Jan 02 03:04 a.txt\r\n"
                             "01-31-24  10:15PM       <DIR>          dosdir\r\n"
                             "garbage line\r\n";
    const auto entries = parseListing(list, ListingFormat::List, kNow);
    // Two of the six lines remain: the summary, both dot entries and the garbage line go, while
    // the DOS line is accepted in the middle of a Unix listing.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[1].name, "dosdir");

    const auto mlsd =
        parseListing("type=file;size=1; x\r\ntype=file;size=1; ..\r\n", ListingFormat::Mlsd, kNow);
    // The second entry is dropped for its name, although its type says file.
    ASSERT_EQ(mlsd.size(), 1u);
}

TEST(ListingParser, LinesEndInCrLfAndALoneCrOrLfStaysInItsName)
{
    struct Case
    {
        const char* what;
        std::string data;
        ListingFormat format;
        std::vector<std::string> names;
    };
    // Where the data has a CRLF, a lone CR or LF stays in the name; where it has none, LF ends the
    // line. Splitting the forged case at LF would produce a second entry, a directory called
    // "forged". A last line without a line end still counts.
    const Case cases[] = {
        {"lone CR in an MLSD name",
         "type=file;size=3; cr\rname.txt\r\ntype=file;size=1; ok\r\n",
         ListingFormat::Mlsd,
         {"cr\rname.txt", "ok"}},
        {"lone LF in an MLSD name",
         "type=file;size=3; lf\nname.txt\r\ntype=file;size=1; ok\r\n",
         ListingFormat::Mlsd,
         {"lf\nname.txt", "ok"}},
        // The made-up line a name with LF tries to smuggle in stays in the name.
        {"LF and a forged entry",
         "type=file;size=3; x\ntype=dir; forged\r\n",
         ListingFormat::Mlsd,
         {"x\ntype=dir; forged"}},
        {"lone CR in a LIST name", "-rw-r--r-- 1 u g 5 Jan 02 03:04 a\rb\r\n", ListingFormat::List, {"a\rb"}},
        {"a server that ends lines in LF alone",
         "type=file;size=1; a\ntype=file;size=1; b\n",
         ListingFormat::Mlsd,
         {"a", "b"}},
        {"no line end after the last line",
         "type=file;size=1; a\r\ntype=file;size=1; b",
         ListingFormat::Mlsd,
         {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (const auto& e : parseListing(c.data, c.format, kNow))
            names.push_back(e.name);
        // Comparing whole vectors also catches extra, missing or reordered entries.
        EXPECT_EQ(names, c.names);
    }
}

TEST(ListingParser, OutOfRangeNumbersAndImpossibleDatesLeaveTheDateUnknown)
{
    struct Case
    {
        const char* line;
        ListingFormat format;
        std::optional<int64_t> modified;
    };
    // 4294967298 is 2^32 + 2 and 4294969320 is 2^32 + 2024, so cut to 32 bits they would pass as
    // day 2 and year 2024. The leap-day, noon and 23:59:59 lines are the valid neighbours: they
    // show that the range checks do not refuse too much. 12:05PM stays hour 12, while 13:05PM is
    // out of range.
    const Case cases[] = {
        // Numbers above INT_MAX once wrapped into a valid date.
        {"-rw-r--r-- 1 u g 5 Jan 4294967298 4294967306:4294967301 wrap", ListingFormat::List, std::nullopt},
        {"-rw-r--r-- 1 u g 5 Jan 2 4294969320 year", ListingFormat::List, std::nullopt},
        {"-rw-r--r-- 1 u g 5 Jan 2 24:00 hour", ListingFormat::List, std::nullopt},
        {"-rw-r--r-- 1 u g 5 Feb 31 2024 feb31", ListingFormat::List, std::nullopt},
        {"-rw-r--r-- 1 u g 5 Feb 29 2023 noleap", ListingFormat::List, std::nullopt},
        {"-rw-r--r-- 1 u g 5 Apr 31 10:00 apr31", ListingFormat::List, std::nullopt},
        {"-rw-r--r-- 1 u g 5 Feb 29 2024 leap", ListingFormat::List, 1709164800},
        {"01-31-24  4294967297:05PM  12 pm-lost", ListingFormat::List, std::nullopt},
        {"01-31-24  13:05PM  12 pm-13", ListingFormat::List, std::nullopt},
        {"02-30-24  10:05AM  12 feb30", ListingFormat::List, std::nullopt},
        {"13-01-24  10:05AM  12 month13", ListingFormat::List, std::nullopt},
        {"01-31-24  12:05PM  12 noon", ListingFormat::List, 1706702700},
        {"type=file;modify=20230229120000; mlsd-noleap", ListingFormat::Mlsd, std::nullopt},
        {"type=file;modify=20241301120000; mlsd-month13", ListingFormat::Mlsd, std::nullopt},
        {"type=file;modify=20240431120000; mlsd-apr31", ListingFormat::Mlsd, std::nullopt},
        {"type=file;modify=20240229235959; mlsd-leap", ListingFormat::Mlsd, 1709251199},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto entries = parseListing(c.line, c.format, kNow);
        ASSERT_EQ(entries.size(), 1u) << "the entry itself stays";
        // An expected nullopt matches nothing but an empty date, so a fallback value such as 0
        // would fail here.
        EXPECT_EQ(entries[0].modified, c.modified);
    }
}
