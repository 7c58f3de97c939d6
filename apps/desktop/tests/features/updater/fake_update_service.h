/*
 * Stands in for the update service and leaves each check, download and install suspended on a
 * promise until the test settles it. A call counts itself, makes a new promise and awaits its
 * future; the test then answers or fails that promise and runs the event loop so that the waiting
 * code goes on. A promise exists only after its call, so the call has to come first.
 */
#pragma once

#include "features/updater/services/update_error.h"
#include "features/updater/services/update_service_api.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include <memory>

namespace quorvanth::testing {

// A service whose answers the test gives when it chooses.
class FakeUpdateService final : public UpdateServiceApi
{
public:
    int checks = 0;
    int downloads = 0;
    int installs = 0;
    int cancels = 0;
    QString lastChannel;
    // Null until the first call and replaced by each later one, so answer() and failCheck() reach
    // the latest check only.
    std::shared_ptr<QPromise<std::optional<UpdateInfo>>> check;
    std::shared_ptr<QPromise<void>> download;
    std::shared_ptr<QPromise<void>> install;
    ProgressSink sink;

    QCoro::Task<std::optional<UpdateInfo>> checkForUpdates(QString channel) override
    {
        ++checks;
        lastChannel = channel;
        check = std::make_shared<QPromise<std::optional<UpdateInfo>>>();
        check->start();
        const auto future = check->future();
        co_return co_await future;
    }
    QCoro::Task<void> downloadUpdate(UpdateInfo, ProgressSink onProgress) override
    {
        ++downloads;
        sink = onProgress;
        download = std::make_shared<QPromise<void>>();
        download->start();
        const auto future = download->future();
        co_await future;
    }
    void cancelDownload() override
    {
        ++cancels;
        // A promise can be finished just once, so cancelling before a download or after its end
        // only counts.
        if (download && !download->future().isFinished())
            fail(*download, UpdateError::plain(QStringLiteral("Download cancelled")));
    }
    QCoro::Task<void> installUpdate(UpdateInfo) override
    {
        ++installs;
        install = std::make_shared<QPromise<void>>();
        install->start();
        const auto future = install->future();
        co_await future;
    }

    void answer(std::optional<UpdateInfo> info)
    {
        check->addResult(info);
        check->finish();
        settle();
    }
    // The failure keeps its own type: the notifier tells some apart by it.
    template <class P, class E> static void fail(P& promise, const E& error)
    {
        // The exception is stored under the static type E, so pass the error as its own type, not
        // as a reference to a base.
        promise.setException(std::make_exception_ptr(error));
        promise.finish();
    }
    void failCheck(const QString& text)
    {
        fail(*check, UpdateError(text));
        settle();
    }
    // Lets the awaiting coroutines run on.
    static void settle()
    {
        // One resumed coroutine may post the event that wakes the next, so a single pass might
        // stop halfway.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
};

inline UpdateInfo offer(const char* version = "1.3.0")
{
    UpdateInfo info;
    info.version = QString::fromLatin1(version);
    info.currentVersion = QStringLiteral("1.2.0");
    info.downloadUrl = QStringLiteral("https://example.test/q.tar.xz");
    info.sha256Checksum = QStringLiteral("00");
    return info;
}

} // namespace quorvanth::testing
