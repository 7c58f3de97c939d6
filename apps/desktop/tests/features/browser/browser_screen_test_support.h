#pragma once

// What the tests of the desktop and the compact browser screen share: the
// screen in its window, callbacks that write one line each to a call log, and
// the wait for posted work.

#include "core/layout/overlay_host.h"
#include "core/theme/qv_motion.h"
#include "features/browser/models/qv_file_item_data.h"
#include "features/browser/views/file_browser_screen.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"

#include <QCoreApplication>
#include <QSize>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

namespace quorvanth::testing {

// English texts, no animations, and a screen for params filling window, shown
// at size with an overlay host over it.
inline FileBrowserScreen* showScreen(QWidget& window, FileBrowserScreen::Params params, QSize size,
                                     OverlayHost*& host)
{
    AppLocalizations::setCurrent(appLocalizationsEn());
    QVMotion::setAnimationsEnabled(false);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new FileBrowserScreen(std::move(params), &window);
    layout->addWidget(screen);
    window.resize(size);
    window.show();
    host = new OverlayHost(&window);
    return screen;
}

inline std::function<void()> logTo(QStringList& calls, const char* what)
{
    return [&calls, what] { calls << QString::fromLatin1(what); };
}

inline std::function<void(const QString&)> logIdTo(QStringList& calls, const char* what)
{
    return [&calls, what](const QString& id) { calls << QString::fromLatin1(what) + ' ' + id; };
}

inline std::function<void(const QVFileItemData&)> logEntryTo(QStringList& calls, const char* what)
{
    return [&calls, what](const QVFileItemData& e) { calls << QString::fromLatin1(what) + ' ' + e.name; };
}

// The callbacks both screens take, each writing its line to calls.
inline void logCommonCallbacks(FileBrowserScreen::Params& p, QStringList& calls)
{
    p.onRetry = logTo(calls, "retry");
    p.onServerEdit = logIdTo(calls, "editServer");
    p.onServerDisconnect = logIdTo(calls, "disconnect");
    p.onNavigate = logIdTo(calls, "navigate");
    p.onFileDownload = logEntryTo(calls, "download");
    p.onFileRename = [&calls](const QVFileItemData& e, const QString& name) {
        calls << "rename " + e.name + " " + name;
    };
    p.onFileDelete = logEntryTo(calls, "delete");
    p.onFileExtract = logEntryTo(calls, "extract");
    p.onFileEdit = logEntryTo(calls, "edit");
    p.onFilePreview = logEntryTo(calls, "preview");
    p.onFileProperties = logEntryTo(calls, "properties");
    p.onUpload = logTo(calls, "upload");
    p.onRefresh = logTo(calls, "refresh");
    p.onNewFolder = logTo(calls, "newFolder");
    p.onNewFile = logTo(calls, "newFile");
    p.onOpenSettings = logTo(calls, "settings");
}

// Runs what the last step posted, deferred deletes included.
inline void settleEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The button labelled label inside in, or null.
inline QVButton* buttonLabelled(const QWidget* in, const QString& label)
{
    for (QVButton* b : in->findChildren<QVButton*>()) {
        if (b->label() == label)
            return b;
    }
    return nullptr;
}

} // namespace quorvanth::testing
