#pragma once

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvanth {

// A navigation target: a path with optional query parameters, as typed by
// the code that navigates ("/browser/42?autoConnect=false").
//
// Decoding: path segments, query keys and query values are percent-decoded
// (UTF-8); '+' stays a plus sign, since locations are ours and never come
// from an HTML form. A fragment ("#...") is dropped.
// Repeated query keys: the last occurrence wins for `queryParameter`;
// `queryParameterAll` gives every value in order.
class RouteLocation
{
public:
    RouteLocation() = default;
    static RouteLocation parse(const QString& location);

    // The decoded path ("/" for an empty one).
    QString path() const { return m_path; }
    // The decoded segments; a single trailing slash adds no segment, other
    // empty segments ("//") stay as empty texts so that they match no route.
    const QStringList& segments() const { return m_segments; }
    // The path as given, still encoded; pages below the top are keyed by it.
    const QStringList& encodedSegments() const { return m_encodedSegments; }

    std::optional<QString> queryParameter(const QString& key) const;
    QStringList queryParameterAll(const QString& key) const;
    const QList<QPair<QString, QString>>& queryItems() const { return m_query; }

    // The location as given, without its fragment.
    QString toString() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

    friend bool operator==(const RouteLocation& a, const RouteLocation& b) { return a.m_text == b.m_text; }

private:
    QString m_text;
    QString m_path;
    QStringList m_segments;
    QStringList m_encodedSegments;
    QList<QPair<QString, QString>> m_query;
};

} // namespace quorvanth

Q_DECLARE_METATYPE(quorvanth::RouteLocation)
