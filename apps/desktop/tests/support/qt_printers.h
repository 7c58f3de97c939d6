/*
 * Makes failed GoogleTest comparisons show Qt values as text; the overloads sit in the global
 * namespace because PrintTo is found through the namespace of its argument's type.
 */
#pragma once

#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>

// GoogleTest printers for the Qt types tests compare most.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[';
    // A list of a and b prints as ["a", "b"], an empty one as [].
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", " : "") << '"' << l[i].toStdString() << '"';
    *os << ']';
}
inline void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << "QRectF(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QSize& s, std::ostream* os)
{
    *os << "QSize(" << s.width() << " x " << s.height() << ")";
}
