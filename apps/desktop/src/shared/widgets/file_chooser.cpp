#include "shared/widgets/file_chooser.h"

#include <QFileDialog>
#include <QFuture>
#include <QGuiApplication>
#include <QPromise>
#include <QScreen>

#include <QCoro/QCoroFuture>

#include <memory>

namespace quorvanth {

namespace {

// Qt's own file dialog opens at a desktop size (over 600 pixels wide); on a
// phone-sized screen it is cut down to the screen's free area less room for
// the window manager's frame, so every control of it stays reachable.
void fitToItsScreen(QFileDialog* dialog)
{
    constexpr int kFrameRoom = 24;
    const QWidget* parent = dialog->parentWidget();
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize available =
        screen->availableGeometry().size().shrunkBy(QMargins(kFrameRoom, kFrameRoom, kFrameRoom, kFrameRoom));
    dialog->setMinimumSize(dialog->minimumSizeHint().boundedTo(available));
    dialog->resize(dialog->sizeHint().expandedTo(dialog->size()).boundedTo(available));
}

} // namespace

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
    fitToItsScreen(dialog);
    dialog->open();
    co_return co_await answer;
}

} // namespace quorvanth
