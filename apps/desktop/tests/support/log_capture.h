#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace quorvanth::testing {

struct LogRecord
{
    QtMsgType type;
    QString category; // e.g. "qv.settings"
    QString message;
};

// Captures the app's own log lines (the "qv." categories) written while it
// exists; Qt's own messages go on to the previous handler. Captures nest: the
// innermost one hears the lines.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages of one category, in order.
    QStringList messages(const QString& category) const;
    QStringList lines() const;
    QList<LogRecord> records() const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable QMutex m_mutex;
    QList<LogRecord> m_records;
    LogCapture* m_outer = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace quorvanth::testing
