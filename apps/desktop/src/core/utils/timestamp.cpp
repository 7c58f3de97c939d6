/*
 * Converts between a signed count of microseconds since the epoch and ISO 8601 text. UTC values
 * use the day arithmetic below, while local ones go through QDateTime, which knows the zone's
 * offsets but holds only milliseconds, so the last three digits are carried beside it. parse()
 * checks the fields and the final range before it builds a value, whereas
 * fromMicrosecondsSinceEpoch() takes its number as given.
 */
#include "core/utils/timestamp.h"

#include <QRegularExpression>

namespace quorvanth {
namespace {

constexpr qint64 kMicrosPerMilli = 1000;
constexpr qint64 kMicrosPerSecond = 1000 * kMicrosPerMilli;
constexpr qint64 kMicrosPerDay = 86400 * kMicrosPerSecond;
// The range that also keeps every intermediate value of the day arithmetic
// inside 64 bits: 100,000,000 days either side of the epoch.
constexpr qint64 kMaxMicros = 100'000'000 * kMicrosPerDay;

// Rounds toward the past, where C++ division rounds toward zero: -1 / 1000 gives 0 with remainder
// -1, so the result is -1. Times before the epoch need this to fall in the right day and
// millisecond.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (Howard Hinnant's civil calendar algorithms).
qint64 daysFromCivil(qint64 y, int m, int d)
{
    // January and February count with the previous year, so years start in March and a leap day
    // comes last.
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    // Day within the March-based year: 1 March gives 2 / 5 + 0 = 0, 1 January gives 1532 / 5 + 0 =
    // 306.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and the epoch. 1970-01-01
    // has era 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

struct Civil
{
    qint64 year;
    int month;
    int day;
};

Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    // Takes the leap days out before dividing, which keeps the year in 0..399. The era's last day,
    // 146096, gives (146096 - 100 + 4 - 1) / 365 = 399.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    // Here 0 is March, 9 is December and 10 is January, which is why the next line adds a year for
    // months 1 and 2.
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

bool isLeapYear(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(qint64 y, int m)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1..12, since it indexes the table.
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

QString pad(qint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString yearText(qint64 year)
{
    if (year >= 0 && year <= 9999)
        return pad(year, 4);
    // Years outside 0..9999 get a sign and at least six digits, the form parse() accepts: 12345
    // becomes "+012345".
    return (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(qAbs(year), 6);
}

// QDate has no year 0: its year -1 is the astronomical (ISO) year 0.
int qtYearFromIso(qint64 year)
{
    // ISO year 0 becomes -1 and ISO year -1 becomes -2.
    return int(year <= 0 ? year - 1 : year);
}

qint64 isoYearFromQt(int year)
{
    return year < 0 ? year + 1 : year;
}

int number(const QString& digits)
{
    return digits.toInt();
}

} // namespace

Timestamp Timestamp::fromMicrosecondsSinceEpoch(qint64 microseconds, bool isUtc)
{
    return Timestamp(microseconds, isUtc);
}

Timestamp Timestamp::fromMillisecondsSinceEpoch(qint64 milliseconds, bool isUtc)
{
    // Outside input (a server's modification time) must not overflow.
    const qint64 limit = kMaxMicros / kMicrosPerMilli;
    return Timestamp(qBound(-limit, milliseconds, limit) * kMicrosPerMilli, isUtc);
}

std::optional<Timestamp> Timestamp::fromQDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return std::nullopt;
    return fromMillisecondsSinceEpoch(dateTime.toMSecsSinceEpoch(), dateTime.timeSpec() != Qt::LocalTime);
}

qint64 Timestamp::millisecondsSinceEpoch() const
{
    return floorDiv(m_micros, kMicrosPerMilli);
}

QDateTime Timestamp::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), m_utc ? Qt::UTC : Qt::LocalTime);
}

QString Timestamp::toIso8601String() const
{
    qint64 year;
    int month, day, hour, minute, second, millisecond;
    // Rounding down keeps this in 0..999: for -1 microsecond the millisecond is -1 and the rest
    // 999.
    const int microsecond = int(m_micros - millisecondsSinceEpoch() * kMicrosPerMilli);
    if (m_utc) {
        // Rounding down also keeps the time of day from going negative: -1 microsecond is day -1,
        // 1969-12-31, at 23:59:59.999.
        const qint64 days = floorDiv(m_micros, kMicrosPerDay);
        const Civil date = civilFromDays(days);
        const qint64 ofDay = m_micros - days * kMicrosPerDay;
        year = date.year;
        month = date.month;
        day = date.day;
        hour = int(ofDay / (3600 * kMicrosPerSecond));
        minute = int(ofDay / (60 * kMicrosPerSecond) % 60);
        second = int(ofDay / kMicrosPerSecond % 60);
        millisecond = int(ofDay / kMicrosPerMilli % 1000);
    } else {
        const QDateTime local = toQDateTime();
        year = isoYearFromQt(local.date().year());
        month = local.date().month();
        day = local.date().day();
        hour = local.time().hour();
        minute = local.time().minute();
        second = local.time().second();
        millisecond = local.time().msec();
    }
    QString text = yearText(year) + QLatin1Char('-') + pad(month, 2) + QLatin1Char('-') + pad(day, 2) +
                   QLatin1Char('T') + pad(hour, 2) + QLatin1Char(':') + pad(minute, 2) + QLatin1Char(':') +
                   pad(second, 2) + QLatin1Char('.') + pad(millisecond, 3);
    if (microsecond != 0)
        text += pad(microsecond, 3);
    if (m_utc)
        text += QLatin1Char('Z');
    return text;
}

std::optional<Timestamp> Timestamp::parse(QStringView text)
{
    // [0-9] rather than \d, which would also take digits of other scripts.
    static const QRegularExpression kPattern(QStringLiteral(
        "^([+-][0-9]{6}|[0-9]{4})-([0-9]{2})-([0-9]{2})"
        "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]{1,6}))?)?(Z|[+-][0-9]{2}:?[0-9]{2})?)?$"));
    const QRegularExpressionMatch match = kPattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;

    // Groups that took no part in the match are empty and read as 0, so a bare date means midnight
    // and missing seconds are 0.
    const qint64 year = match.captured(1).toLongLong();
    const int month = number(match.captured(2));
    const int day = number(match.captured(3));
    const int hour = number(match.captured(4));
    const int minute = number(match.captured(5));
    const int second = number(match.captured(6));
    const QString fraction = match.captured(7);
    // Fraction digits count from the left, so they are filled up on the right: "5" becomes 500000
    // microseconds, "05" becomes 50000.
    const int fractionMicros = fraction.isEmpty() ? 0 : number(fraction.leftJustified(6, QLatin1Char('0')));
    const QString zone = match.captured(8);

    // The month is tested before daysInMonth() uses it as an index, and the year bounds keep the
    // microsecond arithmetic inside 64 bits. A leap second (60) and 24:00 are refused.
    if (year < -271821 || year > 275760 || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    const qint64 timeOfDay = ((qint64(hour) * 60 + minute) * 60 + second) * kMicrosPerSecond + fractionMicros;

    qint64 micros;
    bool utc = !zone.isEmpty();
    if (utc) {
        qint64 offsetMinutes = 0;
        if (zone != QLatin1String("Z")) {
            const int offsetHours = number(zone.mid(1, 2));
            // Taken from the right end, so "+0530" and "+05:30" both give 30.
            const int offsetRest = number(zone.right(2));
            if (offsetHours > 23 || offsetRest > 59)
                return std::nullopt;
            offsetMinutes = (offsetHours * 60 + offsetRest) * (zone.front() == QLatin1Char('-') ? -1 : 1);
        }
        // The offset is taken away to reach UTC: 12:00+02:00 is 10:00Z.
        micros = daysFromCivil(year, month, day) * kMicrosPerDay + timeOfDay -
                 offsetMinutes * 60 * kMicrosPerSecond;
    } else {
        const QDateTime local(QDate(qtYearFromIso(year), month, day),
                              QTime(hour, minute, second, fractionMicros / 1000), Qt::LocalTime);
        if (local.isValid()) {
            // QTime got only whole milliseconds; the rest is added back, so .123456 is 123 ms plus
            // 456 microseconds.
            micros = local.toMSecsSinceEpoch() * kMicrosPerMilli + fractionMicros % 1000;
        } else {
            // A wall time the clocks skipped (written under another zone, or
            // before a rule change): read with the offset in force a day
            // earlier, as the clocks showed it just before the jump, so 02:30
            // in a gap from 02:00 to 03:00 reads as 03:30. Never unreadable.
            const qint64 asUtcMillis =
                floorDiv(daysFromCivil(year, month, day) * kMicrosPerDay + timeOfDay, kMicrosPerMilli);
            const qint64 dayMillis = kMicrosPerDay / kMicrosPerMilli;
            const int offsetSeconds =
                QDateTime::fromMSecsSinceEpoch(asUtcMillis - dayMillis, Qt::LocalTime).offsetFromUtc();
            micros = (asUtcMillis - qint64(offsetSeconds) * 1000) * kMicrosPerMilli + fractionMicros % 1000;
        }
    }
    // The year test above is coarse, as the limit falls within the first and last years; this one
    // is exact.
    if (micros < -kMaxMicros || micros > kMaxMicros)
        return std::nullopt;
    return Timestamp(micros, utc);
}

int Timestamp::compareTo(const Timestamp& other) const
{
    // Returns 0 for the same moment even when the UTC flags differ, although operator== then says
    // false.
    return m_micros < other.m_micros ? -1 : (m_micros > other.m_micros ? 1 : 0);
}

} // namespace quorvanth
