#include "walk/screen_reader.h"

#include "walk/widget_gestures.h"

#include "app/quorvanth_app.h"
#include "bridge_generated/reply_port_registry.h"
#include "core/layout/circular_progress.h"
#include "core/layout/overlay_host.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "features/transfers/widgets/transfer_list_view.h"
#include "shared/layouts/qv_sidebar_item.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_card.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace quorvanth::testing::walk {

namespace {

const char* const kSchemes[] = {"http", "https", "mailto", "file"};

// Marks the lines of what a snack bar shows in a fingerprint.
const QLatin1String kSnackMark("snack ");

// The fingerprint without its snack bar lines, and those lines.
std::pair<QStringList, QSet<QString>> splitSnacks(const QString& fingerprint)
{
    QStringList rest;
    QSet<QString> snacks;
    for (const QString& line : fingerprint.split('\n')) {
        if (line.startsWith(kSnackMark))
            snacks.insert(line);
        else
            rest << line;
    }
    return {rest, snacks};
}

QList<QWidget*> extraWindows(const QWidget* main)
{
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != main && w->isVisible() && !isChromeWindow(w))
            windows << w;
    }
    // A popup opened last is on top.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        windows.removeAll(popup);
        windows << popup;
    }
    return windows;
}

// What is shown and in which state; not where or how large (a dialog that
// grows around an error scrolled out of sight shows nothing new).
void describe(QString& out, const QWidget* w)
{
    out += QLatin1String(w->metaObject()->className());
    out += '|' + w->objectName();
    out += w->isEnabled() ? QStringLiteral("|e") : QStringLiteral("|d");
    if (auto* text = qobject_cast<const QVText*>(w))
        out += '|' + text->text();
    else if (auto* label = qobject_cast<const QLabel*>(w))
        out += '|' + label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        out += '|' + button->text() + (button->isChecked() ? QStringLiteral("|on") : QString());
        out += '|' + button->toolTip();
        if (auto* icon = qobject_cast<const QVIconButton*>(w))
            out += QStringLiteral("|i%1").arg(int(icon->iconId()));
        if (auto* kit = qobject_cast<const QVButton*>(w))
            out += QStringLiteral("|v%1").arg(int(kit->variant()));
    }
    if (auto* card = qobject_cast<const QVCard*>(w); card && card->isSelected())
        out += QStringLiteral("|selected");
    if (auto* item = qobject_cast<const QVSidebarItem*>(w); item && item->isSelected())
        out += QStringLiteral("|selected");
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        out += '|' + edit->text();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(w))
        out += '|' + edit->toPlainText();
    if (auto* edit = qobject_cast<const QTextEdit*>(w))
        out += '|' + edit->toPlainText();
    if (auto* stack = qobject_cast<const QStackedWidget*>(w))
        out += QStringLiteral("|s%1").arg(stack->currentIndex());
    if (auto* bar = qobject_cast<const QScrollBar*>(w))
        out += QStringLiteral("|v%1").arg(bar->value());
    if (auto* box = qobject_cast<const QComboBox*>(w))
        out += '|' + box->currentText();
    if (auto* view = qobject_cast<const QAbstractItemView*>(w); view && view->model()) {
        const QAbstractItemModel* model = view->model();
        const int rows = model->rowCount(view->rootIndex());
        out += QStringLiteral("|rows%1").arg(rows);
        for (int row = 0; row < std::min(rows, 200); ++row) {
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            out += '|' + index.data(Qt::DisplayRole).toString();
            if (view->selectionModel() && view->selectionModel()->isSelected(index))
                out += QStringLiteral("*");
        }
        if (auto* transfers = qobject_cast<const TransferListView*>(view)) {
            for (int row = 0; row < std::min(rows, 200); ++row) {
                for (const TransferRowButton& b : transfers->buttonsOfRow(row))
                    out += QStringLiteral("|b%1:%2").arg(int(b.icon)).arg(b.enabled);
            }
            // Transfer rows are painted, not made of widgets: what they show
            // is their picture (unless a spinner turns in one).
            if (!transfers->isAnimating()) {
                const QImage shown = transfers->viewport()->grab().toImage();
                out += QStringLiteral("|painted:") +
                       QString::fromLatin1(
                           QCryptographicHash::hash(QByteArrayView(shown.constBits(), shown.sizeInBytes()),
                                                    QCryptographicHash::Sha1)
                               .toHex());
            }
        }
    }
    out += '\n';
}

} // namespace

bool SpinnerRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && qobject_cast<CircularProgress*>(watched))
        ++count;
    return false;
}

ScreenReader::ScreenReader(const WalkSetup& setup) : m_setup(setup)
{
    qApp->installEventFilter(&m_spinners);
    for (const char* scheme : kSchemes)
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_urls, "open");
}

ScreenReader::~ScreenReader()
{
    qApp->removeEventFilter(&m_spinners);
    for (const char* scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

QString ScreenReader::location() const
{
    return m_setup.router->currentLocation().toString();
}

QStringList ScreenReader::pageKeys() const
{
    QStringList keys;
    for (const RoutePage& page : m_setup.router->pages())
        keys << page.match.location.toString();
    return keys;
}

bool ScreenReader::settle() const
{
    return QTest::qWaitFor(
        [&] {
            return !m_setup.router->isNavigating() && !m_setup.root->routerView()->isTransitionRunning() &&
                   m_setup.root->routerView()->currentPage();
        },
        m_setup.effectTimeoutMs);
}

int ScreenReader::layerCount() const
{
    const OverlayHost* host = OverlayHost::of(m_setup.window);
    return (host ? host->depth() : 0) + int(extraWindows(m_setup.window).size());
}

QWidget* ScreenReader::topLayer() const
{
    const QList<QWidget*> windows = extraWindows(m_setup.window);
    if (!windows.isEmpty())
        return windows.last();
    const OverlayHost* host = OverlayHost::of(m_setup.window);
    if (host && host->depth() > 0)
        return host->topContent();
    return m_setup.window;
}

QString ScreenReader::fingerprint() const
{
    QString out = location() + '\n';
    if (m_setup.extraState)
        out += m_setup.extraState() + '\n';
    QList<QWidget*> tops{m_setup.window};
    tops << extraWindows(m_setup.window);
    // With a dialog, page or menu open, what it shows is what its controls
    // change (the page behind it goes on by itself); the snack bars count
    // everywhere.
    QWidget* layer = topLayer();
    const bool layered = layer && layer != m_setup.window;
    for (QWidget* top : tops) {
        out += QStringLiteral("window %1 %2 %3\n")
                   .arg(QLatin1String(top->metaObject()->className()))
                   .arg(int(top->windowState()))
                   .arg(top->isVisible());
        QList<QWidget*> all{top};
        all << top->findChildren<QWidget*>();
        for (const QWidget* w : all) {
            // Only what the user can see: shown, and at least half of it
            // in sight (not scrolled or clipped away).
            if (!w->isVisible() || !inSight(w))
                continue;
            bool snack = false;
            for (const QWidget* p = w; p && !snack; p = p->parentWidget())
                snack = p->objectName() == QLatin1String("SnackBarHost");
            if (layered && top == m_setup.window && w != layer && !layer->isAncestorOf(w) && !snack)
                continue;
            if (snack)
                out += kSnackMark;
            describe(out, w);
        }
    }
    out += QStringLiteral("clipboard ") + QGuiApplication::clipboard()->text() + '\n';
    out += QStringLiteral("opened on the desktop %1\n").arg(m_urls.count);
    for (const QString& folder : m_setup.watchedFolders) {
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        QStringList entries;
        while (it.hasNext()) {
            it.next();
            entries << QStringLiteral("%1 %2").arg(it.filePath()).arg(it.fileInfo().size());
        }
        entries.sort();
        out += entries.join('\n') + '\n';
    }
    return out;
}

bool ScreenReader::differs(const QString& before, const QString& now)
{
    if (before == now)
        return false;
    const auto [restBefore, snacksBefore] = splitSnacks(before);
    const auto [restNow, snacksNow] = splitSnacks(now);
    if (restBefore != restNow)
        return true;
    for (const QString& line : snacksNow) {
        if (!snacksBefore.contains(line))
            return true;
    }
    return false;
}

void ScreenReader::markCallsOpen()
{
    m_firstPort = bridge::PortRegistry::instance().nextNumber();
    m_baseWorkers = QThreadPool::globalInstance()->activeThreadCount();
}

bool ScreenReader::isBusy() const
{
    // Work that just ended has posted what comes next (a coroutine's
    // continuation, a reply's handler) before it counted itself out: that
    // runs first, so the gap between the two never reads as idle, and a
    // dialog the continuation opens is on screen once this says idle.
    QCoreApplication::sendPostedEvents();
    if (m_setup.router->isNavigating() || m_setup.root->routerView()->isTransitionRunning())
        return true;
    // Only calls the press started: an older one that ends meanwhile must
    // not hide a new one that is still under way.
    if (bridge::PortRegistry::instance().anyOpenFrom(m_firstPort))
        return true;
    // Engine calls and the work on their answers run on the shared pool.
    if (QThreadPool::globalInstance()->activeThreadCount() > m_baseWorkers)
        return true;
    QList<QWidget*> tops{m_setup.window};
    tops << extraWindows(m_setup.window);
    for (QWidget* top : tops) {
        for (const CircularProgress* spinner : top->findChildren<CircularProgress*>()) {
            if (spinner->isVisible())
                return true;
        }
        for (const QVButton* button : top->findChildren<QVButton*>()) {
            if (button->isVisible() && button->isLoading())
                return true;
        }
    }
    return false;
}

QString ScreenReader::surfaceName(QWidget* layer) const
{
    if (!layer || layer == m_setup.window)
        return m_setup.routeName ? m_setup.routeName(m_setup.router->currentLocation().path())
                                 : m_setup.router->currentLocation().path();
    QString name = QLatin1String(layer->metaObject()->className());
    if (!layer->objectName().isEmpty())
        name += ':' + layer->objectName();
    if (auto* menu = qobject_cast<QMenu*>(layer)) {
        QStringList entries;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                entries << action->text();
        }
        return name + '[' + entries.join(',') + ']';
    }
    if (!layer->objectName().isEmpty())
        return name;
    const QString title = firstText(layer);
    return title.isEmpty() ? name : name + ':' + title.left(40);
}

bool ScreenReader::looksChosen(const QWidget* w)
{
    if (!w)
        return false;
    if (auto* button = qobject_cast<const QAbstractButton*>(w); button && button->isChecked())
        return true;
    if (auto* card = qobject_cast<const QVCard*>(w); card && card->isSelected())
        return true;
    if (auto* item = qobject_cast<const QVSidebarItem*>(w); item && item->isSelected())
        return true;
    // The one filled segment of a row of plain kit buttons, one per choice.
    // A dialog's footer (Cancel and the dialog's action) is two buttons and
    // no choice: its action must show what it did.
    if (auto* kit = qobject_cast<const QVButton*>(w);
        kit && kit->variant() == QVButtonVariant::primary && w->parentWidget()) {
        int segments = 0;
        int filled = 0;
        int plain = 0;
        for (const QVButton* b : w->parentWidget()->findChildren<QVButton*>(Qt::FindDirectChildrenOnly)) {
            ++segments;
            filled += b->variant() == QVButtonVariant::primary;
            plain += b->variant() == QVButtonVariant::ghost;
        }
        return segments >= 3 && filled == 1 && plain == segments - 1;
    }
    return false;
}

} // namespace quorvanth::testing::walk
