/*
 * Checks how Timestamp, a count of microseconds with a UTC flag, is written, parsed, converted to
 * and from QDateTime, and compared. The write tables also run backwards: each text is parsed again
 * and must give the same value, flag included. Local-time results depend on the process-wide TZ
 * variable, so the fixture sets it for each test and puts it back afterwards.
 */
#include "core/utils/timestamp.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

using namespace quorvanth;

namespace quorvanth {
// googletest finds this by argument-dependent lookup, so it has to stand in the namespace of
// Timestamp. It prints the text and the raw count, as either alone can hide a difference.
void PrintTo(const Timestamp& t, std::ostream* os)
{
    *os << t.toIso8601String().toStdString() << " (" << t.microsecondsSinceEpoch() << ")";
}
} // namespace quorvanth

namespace {

// Local-time cases run in a fixed zone with daylight saving (UTC+1, summer
// UTC+2), given as a POSIX rule so no zone database is needed.
class TimestampTest : public ::testing::Test
{
protected:
    // Both members are read before the body changes TZ. qgetenv gives an empty array for an unset
    // variable as well as for an empty one, so the flag is needed to tell them apart.
    TimestampTest() : m_savedTz(qgetenv("TZ")), m_hadTz(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        // Makes the C library read TZ again; without it, conversions could go on using the earlier
        // zone.
        tzset();
    }
    ~TimestampTest() override
    {
        // An unset TZ has to be removed again, because an empty value is not the same as none.
        if (m_hadTz)
            qputenv("TZ", m_savedTz);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_savedTz;
    bool m_hadTz;
};

TEST_F(TimestampTest, UtcWriteTable)
{
    // Fractions take three digits when the value is whole milliseconds and six otherwise. Moments
    // before 1970 round towards the past, so -1 is the last microsecond of 1969, and years above
    // 9999 get a sign and six digits.
    const std::pair<qint64, const char*> cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1, "1970-01-01T00:00:00.000001Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
        {1709251199999999, "2024-02-29T23:59:59.999999Z"},
        {951827696789000, "2000-02-29T12:34:56.789Z"},
        {-2203977600000000, "1900-02-28T00:00:00.000Z"},
        {253402300799999999, "9999-12-31T23:59:59.999999Z"},
        {253402300800000000, "+010000-01-01T00:00:00.000Z"},
        {-62135596800000000, "0001-01-01T00:00:00.000Z"},
        {8640000000000000000, "+275760-09-13T00:00:00.000Z"}, // the last moment parse accepts
    };
    for (const auto& [micros, text] : cases) {
        SCOPED_TRACE(text);
        const Timestamp t = Timestamp::fromMicrosecondsSinceEpoch(micros, true);
        EXPECT_EQ(t.toIso8601String(), QString::fromLatin1(text));
        EXPECT_EQ(Timestamp::parse(QString::fromLatin1(text)), t);
    }
}

TEST_F(TimestampTest, LocalTimesAreWrittenAndReadAsWallClockTime)
{
    // 1719828000 s is 10:00 UTC, shown as 12:00 in summer; 1705316400 s is 11:00 UTC, shown as
    // 12:00 in winter. The text has no suffix, which marks it as local.
    const std::pair<qint64, const char*> cases[] = {
        {1719828000123456, "2024-07-01T12:00:00.123456"}, // summer, UTC+2
        {1705316400000000, "2024-01-15T12:00:00.000"},    // winter, UTC+1
        {1709161200000000, "2024-02-29T00:00:00.000"},
        {-1 - 3600000000LL, "1969-12-31T23:59:59.999999"},
    };
    for (const auto& [micros, text] : cases) {
        SCOPED_TRACE(text);
        const Timestamp t = Timestamp::fromMicrosecondsSinceEpoch(micros, false);
        EXPECT_EQ(t.toIso8601String(), QString::fromLatin1(text));
        EXPECT_EQ(Timestamp::parse(QString::fromLatin1(text)), t);
        EXPECT_EQ(t.toUtc().toLocal(), t);
        EXPECT_TRUE(t.toUtc().isUtc());
    }
}

TEST_F(TimestampTest, ParseTable)
{
    struct Case
    {
        const char* text;
        qint64 micros;
        bool utc;
    };
    // Any offset is folded into the moment and the result counts as UTC: 12:00 at +05:30 is 06:30
    // UTC. Text without a suffix is local, so the bare date means midnight at UTC+1, which is
    // 23:00 UTC the day before.
    const Case cases[] = {
        {"2024-02-29T12:00:00+05:30", 1709188200000000, true},
        {"2024-02-29T12:00:00-0800", 1709236800000000, true},
        {"2024-02-29T06:30:00+00:00", 1709188200000000, true},
        {"2024-02-29 23:59:59.999999Z", 1709251199999999, true},
        {"2024-02-29T23:59:59.9Z", 1709251199900000, true},
        {"2024-02-29T23:59:59.12Z", 1709251199120000, true},
        {"2024-02-29T23:59Z", 1709251140000000, true},
        {"2024-02-29", 1709161200000000, false},
        {"2024-07-01 12:00", 1719828000000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = Timestamp::parse(QString::fromLatin1(c.text));
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->microsecondsSinceEpoch(), c.micros);
        EXPECT_EQ(t->isUtc(), c.utc);
    }
}

// A local time written where it existed and read where the clocks skipped it
// (the spring-forward gap of the reader's zone) is read as the clocks would
// have shown it an hour on, never refused: a refusal made the whole record
// holding it unreadable.
TEST_F(TimestampTest, LocalTimeInTheReadersGapIsReadLeniently)
{
    // The text is first made in a zone without daylight saving, where 02:30 exists on that day.
    qputenv("TZ", "UTC0");
    tzset();
    const auto written = Timestamp::parse(QStringLiteral("2026-03-29T02:30:00"));
    ASSERT_TRUE(written.has_value());
    const QString text = written->toIso8601String();
    EXPECT_EQ(text, QStringLiteral("2026-03-29T02:30:00.000"));

    struct Case
    {
        const char* tz;
        const char* text;
        const char* utc; // the moment it reads as
    };
    // A time in the gap is taken with the offset in force before the change: 02:30 at UTC+1 is
    // 01:30 UTC, which the clocks show as 03:30. New York's 02:15 at UTC-5 becomes 07:15 UTC.
    const Case cases[] = {
        {"Europe/Berlin", "2026-03-29T02:30:00.000", "2026-03-29T01:30:00.000Z"},
        {"Europe/Berlin", "2026-03-29T02:00:00.000", "2026-03-29T01:00:00.000Z"},
        {"Europe/Berlin", "2026-03-29T02:59:59.999999", "2026-03-29T01:59:59.999999Z"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-03-31T02:30:00", "2024-03-31T01:30:00.000Z"},
        {"America/New_York", "2026-03-08T02:15:00", "2026-03-08T07:15:00.000Z"},
        // Either side of the gap is as before.
        {"Europe/Berlin", "2026-03-29T01:59:00", "2026-03-29T00:59:00.000Z"},
        {"Europe/Berlin", "2026-03-29T03:00:00", "2026-03-29T01:00:00.000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + c.text);
        // Each case may set its own zone, as the fixture's destructor restores TZ.
        qputenv("TZ", c.tz);
        tzset();
        const auto read = Timestamp::parse(QString::fromLatin1(c.text));
        ASSERT_TRUE(read.has_value());
        EXPECT_FALSE(read->isUtc());
        EXPECT_EQ(read->toUtc().toIso8601String(), QString::fromLatin1(c.utc));
    }
}

TEST_F(TimestampTest, InvalidTextGivesNothing)
{
    // Fields need their full digit count and a value in range, and nothing may be left over at the
    // end. 1900 is no leap year, since a century must divide by 400.
    const char* const cases[] = {
        "",
        "2024-02-30",
        "2023-02-29",
        "1900-02-29",
        "2024-13-01",
        "2024-00-10",
        "2024-01-00",
        "2024-1-01",
        "24-01-01",
        "2024-01-01T24:00:00",
        "2024-01-01T12:60:00",
        "2024-01-01T12:00:60",
        "2024-01-01T12:00:00.1234567",
        "2024-01-01T12:00:00.Z",
        "2024-01-01T12:00:00+24:00",
        "2024-01-01T12:00:00+05:60",
        "2024-01-01T12:00:00+05",
        "2024-01-01T12:00:00Zx",
        "2024-01-01T",
        " 2024-01-01",
        "2024-01-01t12:00:00",
        "+999999-01-01T00:00:00Z",
        "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-01-01", // full-width digits
    };
    for (const char* text : cases)
        EXPECT_EQ(Timestamp::parse(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST_F(TimestampTest, QDateTimeConversions)
{
    const Timestamp utc = Timestamp::fromMicrosecondsSinceEpoch(1709251199999999, true);
    const QDateTime q = utc.toQDateTime();
    // QDateTime holds milliseconds, so the last three digits are cut: 1709251199999999 comes back
    // as 1709251199999000.
    EXPECT_EQ(q.timeSpec(), Qt::UTC);
    EXPECT_EQ(q.toMSecsSinceEpoch(), 1709251199999);
    EXPECT_EQ(Timestamp::fromQDateTime(q), Timestamp::fromMicrosecondsSinceEpoch(1709251199999000, true));

    const Timestamp beforeEpoch = Timestamp::fromMicrosecondsSinceEpoch(-1, false);
    // -1 microsecond becomes -1 ms and not 0, because the division rounds down; truncation would
    // move the moment into 1970.
    EXPECT_EQ(beforeEpoch.millisecondsSinceEpoch(), -1);
    EXPECT_EQ(beforeEpoch.toQDateTime().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(beforeEpoch.toQDateTime().toMSecsSinceEpoch(), -1);

    // 19800 seconds is 5 h 30 min, so noon here is 06:30 UTC. The offset itself is not kept; the
    // result is flagged UTC.
    const QDateTime withOffset(QDate(2024, 2, 29), QTime(12, 0), Qt::OffsetFromUTC, 19800);
    EXPECT_EQ(Timestamp::fromQDateTime(withOffset),
              Timestamp::fromMicrosecondsSinceEpoch(1709188200000000, true));
    const QDateTime local(QDate(2024, 7, 1), QTime(12, 0), Qt::LocalTime);
    EXPECT_EQ(Timestamp::fromQDateTime(local),
              Timestamp::fromMicrosecondsSinceEpoch(1719828000000000, false));
    EXPECT_EQ(Timestamp::fromQDateTime(QDateTime()), std::nullopt);

    // Milliseconds from outside are clamped rather than overflowing.
    EXPECT_EQ(
        Timestamp::fromMillisecondsSinceEpoch(std::numeric_limits<qint64>::max(), true).toIso8601String(),
        QStringLiteral("+275760-09-13T00:00:00.000Z"));
}

TEST_F(TimestampTest, EqualityNeedsTheSameFlagOrderingOnlyTheMoment)
{
    const Timestamp a = Timestamp::fromMicrosecondsSinceEpoch(1000, true);
    const Timestamp b = Timestamp::fromMicrosecondsSinceEpoch(1000, false);
    const Timestamp later = Timestamp::fromMicrosecondsSinceEpoch(1001, false);
    // The flag counts for equality but not for order. a and b are therefore unequal although
    // compareTo gives 0 and neither is before the other, so a result of 0 must not be read as
    // equality.
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.isAtSameMomentAs(b));
    EXPECT_EQ(a.compareTo(b), 0);
    EXPECT_TRUE(a.isBefore(later));
    EXPECT_TRUE(later.isAfter(a));
    EXPECT_EQ(later.compareTo(a), 1);
    EXPECT_TRUE(a < later);
    EXPECT_FALSE(a < b);
}

} // namespace
