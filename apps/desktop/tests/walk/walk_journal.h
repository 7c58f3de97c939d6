#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

namespace quorvanth::testing::walk {

// What the walk did, one line a step, printed as it goes; and what went
// wrong.
class WalkJournal
{
public:
    void note(const QString& line)
    {
        m_lines << line;
        std::fprintf(stdout, "control walk: %s\n", qPrintable(line));
        std::fflush(stdout);
    }
    void fail(const QString& message)
    {
        m_failures << message;
        note(QStringLiteral("FAILED: ") + message);
    }
    void countPress() { ++m_pressed; }

    const QStringList& failures() const { return m_failures; }
    const QStringList& lines() const { return m_lines; }
    int pressedCount() const { return m_pressed; }

private:
    QStringList m_failures;
    QStringList m_lines;
    int m_pressed = 0;
};

} // namespace quorvanth::testing::walk
