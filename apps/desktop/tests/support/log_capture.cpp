/*
 * Collects log messages whose category starts with "qv." in memory, for tests to read back. Qt
 * calls a plain function, so the static handler finds the current capture through a global
 * pointer, which construction sets and destruction puts back; captures therefore have to end in
 * the reverse order of their creation. The handler can be called on any thread that logs, so the
 * records are appended and copied under a mutex.
 */
#include "support/log_capture.h"

#include <QMutexLocker>

#include <atomic>
#include <cstdio>

namespace quorvanth::testing {
namespace {

std::atomic<LogCapture*> g_current{nullptr};

} // namespace

LogCapture::LogCapture() : m_outer(g_current.exchange(this))
{
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_current.store(m_outer);
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A null category becomes an empty string, which fails the prefix test and is not recorded.
    const QString category = QString::fromUtf8(context.category ? context.category : "");
    LogCapture* capture = g_current.load();
    if (!capture || !category.startsWith(QLatin1String("qv."))) {
        // Qt's own lines are printed as usual.
        QtMessageHandler previous = capture ? capture->m_previous : nullptr;
        if (previous)
            previous(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        return;
    }
    QMutexLocker lock(&capture->m_mutex);
    capture->m_records.append({type, category, message});
}

QStringList LogCapture::messages(const QString& category) const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    for (const LogRecord& r : m_records)
        if (r.category == category)
            out << r.message;
    return out;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    for (const LogRecord& r : m_records)
        out << r.message;
    return out;
}

QList<LogRecord> LogCapture::records() const
{
    QMutexLocker lock(&m_mutex);
    return m_records;
}

} // namespace quorvanth::testing
