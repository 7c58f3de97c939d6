#include "shared/widgets/file_chooser.h"

#include <QFileDialog>
#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include <memory>

namespace quorvanth {

QCoro::Task<QStringList> chooseFiles(QFileDialog* dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto promise = std::make_shared<QPromise<QStringList>>();
    promise->start();
    QFuture<QStringList> answer = promise->future();
    // The first of chosen, cancelled or destroyed answers; the rest are late.
    auto done = std::make_shared<bool>(false);
    auto finish = [promise, done](QStringList paths) {
        if (*done)
            return;
        *done = true;
        promise->addResult(std::move(paths));
        promise->finish();
    };
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [finish](const QStringList& paths) { finish(paths); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [finish] { finish({}); });
    QObject::connect(dialog, &QObject::destroyed, [finish] { finish({}); });
    dialog->open();
    co_return co_await answer;
}

} // namespace quorvanth
