// The catalogue every view shows. Qt has no inherited context like a widget-tree scope, so the root
// view installs one catalogue for the process and AppLocalizations::of hands it to every view.

#include "l10n/app_localizations.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QtGlobal>

namespace quorvanth {
namespace {

// Read and written on the UI thread only, like the views that read it.
const AppLocalizations* installed = nullptr;

// QWidget passes LanguageChange on to its children, so sending it to each window reaches every widget
// exactly once. Sent, not posted, so the open windows are re-texted before setCurrent returns.
void announceLanguageChange()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window, &event);
    }
}

} // namespace

const AppLocalizations& AppLocalizations::of(const QWidget*)
{
    if (!installed)
        qFatal("AppLocalizations::of: no catalogue is installed; the root view installs one with "
               "AppLocalizations::setCurrent before any view is built");
    return *installed;
}

const AppLocalizations* AppLocalizations::current()
{
    return installed;
}

void AppLocalizations::setCurrent(const AppLocalizations& catalogue)
{
    if (installed == &catalogue)
        return;
    installed = &catalogue;
    announceLanguageChange();
}

} // namespace quorvanth
