/*
 * Checks that a coroutine handed to runDetached, which nobody awaits, still reports its failure as
 * a warning in the category it was given. A message handler gathers those warnings in g_lines
 * while the test pumps the event loop, which the timer inside failsLater needs to resume.
 */
#include "core/utils/detached_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <stdexcept>

using namespace quorvanth;

namespace {

Q_LOGGING_CATEGORY(qvTestDetached, "qv.test.detached")

QStringList g_lines;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Other warnings are dropped, since the list is compared whole at the end.
    if (type == QtWarningMsg && QLatin1String(context.category) == QLatin1String("qv.test.detached"))
        g_lines << message;
}

// Fails only after its first await, as a dropped operation does once the
// server has answered.
QCoro::Task<int> failsLater(QString why)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(std::chrono::milliseconds(0));
    co_await timer;
    throw std::runtime_error(why.toStdString());
}

QCoro::Task<void> succeeds(bool* ran)
{
    *ran = true;
    co_return;
}

} // namespace

TEST(DetachedTaskTest, AnExceptionEscapingADroppedTaskIsLoggedUnderItsCategory)
{
    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    runDetached(failsLater(QStringLiteral("Permission denied")), qvTestDetached(),
                QStringLiteral("Refreshing /srv"));
    EXPECT_TRUE(g_lines.isEmpty()) << "nothing is logged before the task fails";
    // Bounds the wait at five seconds, so a missing log line fails the last check instead of
    // hanging the test.
    QDeadlineTimer deadline(5000);
    while (g_lines.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);

    bool ran = false;
    runDetached(succeeds(&ran), qvTestDetached(), QStringLiteral("Listing"));
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);

    EXPECT_TRUE(ran);
    EXPECT_EQ(g_lines, QStringList{QStringLiteral("Refreshing /srv failed: Permission denied")});
}
