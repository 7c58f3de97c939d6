#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace quorvanth {

// A point in time with microsecond precision and a flag saying whether it is
// read in UTC or in the local time zone. Two timestamps are equal when they
// are the same moment with the same flag; ordering compares moments only.
class Timestamp
{
public:
    // The Unix epoch, in UTC.
    Timestamp() = default;

    static Timestamp fromMicrosecondsSinceEpoch(qint64 microseconds, bool isUtc = false);
    // Clamped to 100,000,000 days either side of the epoch.
    static Timestamp fromMillisecondsSinceEpoch(qint64 milliseconds, bool isUtc = false);
    // Nothing for an invalid QDateTime. Local times stay local; a time with an
    // offset or a time zone becomes UTC.
    static std::optional<Timestamp> fromQDateTime(const QDateTime& dateTime);

    // Reads "YYYY-MM-DD", optionally followed by "T" or a blank and
    // "HH:MM[:SS[.f]]" with 1 to 6 fraction digits, and then optionally "Z" or
    // an offset "±HH:MM" / "±HHMM". A zone gives a UTC value; without one the
    // text is a local wall-clock time. Anything else gives nothing.
    static std::optional<Timestamp> parse(QStringView text);

    qint64 microsecondsSinceEpoch() const { return m_micros; }
    // Rounded toward the past, like the written form.
    qint64 millisecondsSinceEpoch() const;
    bool isUtc() const { return m_utc; }

    Timestamp toUtc() const { return fromMicrosecondsSinceEpoch(m_micros, true); }
    Timestamp toLocal() const { return fromMicrosecondsSinceEpoch(m_micros, false); }
    // Millisecond precision, in UTC or local time.
    QDateTime toQDateTime() const;

    // "YYYY-MM-DDTHH:MM:SS.mmm", three more digits when the microseconds are
    // not zero, and "Z" for UTC. Local times carry no offset.
    QString toIso8601String() const;

    int compareTo(const Timestamp& other) const;
    bool isBefore(const Timestamp& other) const { return m_micros < other.m_micros; }
    bool isAfter(const Timestamp& other) const { return m_micros > other.m_micros; }
    bool isAtSameMomentAs(const Timestamp& other) const { return m_micros == other.m_micros; }
    bool operator<(const Timestamp& other) const { return isBefore(other); }
    bool operator==(const Timestamp&) const = default;

private:
    Timestamp(qint64 micros, bool utc) : m_micros(micros), m_utc(utc) {}

    qint64 m_micros = 0;
    bool m_utc = true;
};

} // namespace quorvanth
