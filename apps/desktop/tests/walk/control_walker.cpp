#include "walk/control_walker.h"

#include "app/quorvanth_app.h"
#include "core/layout/circular_progress.h"
#include "core/layout/overlay_host.h"
#include "core/layout/title_bar.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "features/transfers/widgets/transfer_list_view.h"
#include "shared/layouts/qv_sidebar_server_item.h"
#include "shared/layouts/qv_sidebar_item.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_card.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_tappable.h"
#include "shared/widgets/qv_text.h"
#include "shared/widgets/qv_text_field.h"

#include "bridge_generated/reply_port_registry.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QWidgetAction>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// The sanitizers' hooks, present only in a sanitized build.
extern "C" {
void __asan_set_error_report_callback(void (*callback)(const char*)) __attribute__((weak));
void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));
}

namespace quorvanth::testing::walk {

namespace {

// The step running now, kept in a fixed buffer that a signal handler may
// write out.
char g_step[1024] = "starting";

void writeStep()
{
    const char head[] = "\ncontrol walk: the process died during: ";
    (void)!::write(STDERR_FILENO, head, sizeof head - 1);
    (void)!::write(STDERR_FILENO, g_step, std::strlen(g_step));
    (void)!::write(STDERR_FILENO, "\n", 1);
}

void onSanitizerReport(const char*)
{
    const char head[] = "\ncontrol walk: sanitizer report during: ";
    (void)!::write(STDERR_FILENO, head, sizeof head - 1);
    (void)!::write(STDERR_FILENO, g_step, std::strlen(g_step));
    (void)!::write(STDERR_FILENO, "\n", 1);
}

void onFatalSignal(int signal)
{
    writeStep();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

bool isChromeWindow(const QWidget* w)
{
    return w->windowType() == Qt::ToolTip || w->windowType() == Qt::Desktop ||
           w->inherits("QTipLabel") || w->inherits("QWhatsThat");
}

// Qt's own dialogs and the insides of Qt's own widgets are not the product's
// controls.
bool insideQtWidget(const QWidget* w, const QWidget* root)
{
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
        if (qobject_cast<const QFileDialog*>(p) || qobject_cast<const QLineEdit*>(p) ||
            qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractItemView*>(p) ||
            qobject_cast<const QTextEdit*>(p) || qobject_cast<const QPlainTextEdit*>(p))
            return true;
    }
    return false;
}

QString firstText(const QWidget* w)
{
    if (auto* text = qobject_cast<const QVText*>(w); text && !text->text().isEmpty())
        return text->text();
    for (const QVText* text : w->findChildren<QVText*>()) {
        if (!text->text().isEmpty() && text->isVisibleTo(w))
            return text->text();
    }
    for (const QLabel* label : w->findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && label->isVisibleTo(w))
            return label->text();
    }
    return {};
}

bool isTappableWithAction(const QWidget* w)
{
    return qobject_cast<const QVTappable*>(w) && w->focusPolicy() != Qt::NoFocus;
}

bool showsHand(const QWidget* w)
{
    return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
}

QString rowText(const QAbstractItemView* view, int row)
{
    return view->model()->index(row, 0, view->rootIndex()).data(Qt::DisplayRole).toString();
}

void scrollIntoView(QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            if (area->widget() && area->widget()->isAncestorOf(w))
                area->ensureWidgetVisible(w, 8, 8);
        }
    }
}

void clickAt(QWidget* w, QPoint at, Qt::MouseButton button, bool twice)
{
    QWidget* top = w->window();
    QWindow* window = top->windowHandle();
    const QPoint point = w->mapTo(top, at);
    if (!window) {
        QTest::mouseClick(w, button, {}, at);
        return;
    }
    QTest::mouseMove(window, point);
    if (twice)
        QTest::mouseDClick(window, button, {}, point);
    else
        QTest::mouseClick(window, button, {}, point);
}

// Moves the pointer off every control, so hover looks do not count as an
// effect.
void parkPointer(QWidget* window)
{
    if (QWindow* handle = window->windowHandle())
        QTest::mouseMove(handle, QPoint(window->width() / 2, 1));
}

bool inSight(const QWidget* w)
{
    const QRect shown = w->visibleRegion().boundingRect();
    const qint64 area = qint64(w->width()) * w->height();
    return !shown.isEmpty() && qint64(shown.width()) * shown.height() * 2 >= area;
}

void describe(QString& out, const QWidget* w, const QWidget* window)
{
    // What is shown and in which state; not where or how large (a dialog
    // that grows around an error scrolled out of sight shows nothing new).
    (void)window;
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
        }
    }
    out += '\n';
}

} // namespace

void installCrashJournal()
{
    if (__asan_set_error_report_callback)
        __asan_set_error_report_callback(onSanitizerReport);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(writeStep);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, onFatalSignal);
}

void ControlWalker::setStep(const QString& step)
{
    const QByteArray text = step.toUtf8().left(sizeof g_step - 1);
    std::memcpy(g_step, text.constData(), size_t(text.size()));
    g_step[text.size()] = '\0';
}

struct ControlWalker::Surface
{
    QString name;
    // The route's pages while this surface is up.
    QStringList pages;
    // 0 for a page; n for the n-th dialog, page or menu above it.
    int layerIndex = 0;
    QPointer<QWidget> layer;
    std::shared_ptr<Surface> parent;
    QString openerId;
};

ControlWalker::ControlWalker(Setup setup) : m_setup(std::move(setup))
{
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_urls, "open");
}

ControlWalker::~ControlWalker()
{
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void ControlWalker::fail(const QString& message)
{
    m_failures << message;
    note(QStringLiteral("FAILED: ") + message);
}

void ControlWalker::note(const QString& line)
{
    m_journal << line;
    std::fprintf(stdout, "control walk: %s\n", qPrintable(line));
    std::fflush(stdout);
}

QString ControlWalker::location() const
{
    return m_setup.router->currentLocation().toString();
}

QStringList ControlWalker::pageKeys() const
{
    QStringList keys;
    for (const RoutePage& page : m_setup.router->pages())
        keys << page.match.location.toString();
    return keys;
}

bool ControlWalker::settle()
{
    return QTest::qWaitFor(
        [&] {
            return !m_setup.router->isNavigating() && !m_setup.root->routerView()->isTransitionRunning() &&
                   m_setup.root->routerView()->currentPage();
        },
        m_setup.effectTimeoutMs);
}

namespace {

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

} // namespace

int ControlWalker::layerCount() const
{
    const OverlayHost* host = OverlayHost::of(m_setup.window);
    return (host ? host->depth() : 0) + int(extraWindows(m_setup.window).size());
}

QWidget* ControlWalker::topLayer() const
{
    const QList<QWidget*> windows = extraWindows(m_setup.window);
    if (!windows.isEmpty())
        return windows.last();
    const OverlayHost* host = OverlayHost::of(m_setup.window);
    if (host && host->depth() > 0)
        return host->topContent();
    return m_setup.window;
}

QString ControlWalker::fingerprint() const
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
            if (layered && top == m_setup.window && w != layer && !layer->isAncestorOf(w)) {
                bool snack = false;
                for (const QWidget* p = w; p && !snack; p = p->parentWidget())
                    snack = p->objectName() == QLatin1String("SnackBarHost");
                if (!snack)
                    continue;
            }
            describe(out, w, top);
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

bool ControlWalker::isBusy() const
{
    if (m_setup.router->isNavigating() || m_setup.root->routerView()->isTransitionRunning())
        return true;
    if (int(bridge::PortRegistry::instance().openCount()) > m_basePorts)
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

QString ControlWalker::controlId(QWidget* w, QWidget*) const
{
    QString name = w->objectName();
    if (name.isEmpty()) {
        // A row of a menu is named by its entry.
        if (auto* menu = qobject_cast<QMenu*>(w->parentWidget())) {
            for (QAction* action : menu->actions()) {
                if (auto* widgetAction = qobject_cast<QWidgetAction*>(action);
                    widgetAction && widgetAction->defaultWidget() == w)
                    name = action->text();
            }
        }
    }
    if (name.isEmpty()) {
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty())
            name = button->text();
    }
    if (name.isEmpty())
        name = w->toolTip();
    if (name.isEmpty())
        name = w->accessibleName();
    if (name.isEmpty())
        name = firstText(w);
    return QLatin1String(w->metaObject()->className()) + ':' + name;
}

QList<Control> ControlWalker::discover(QWidget* root) const
{
    QList<Control> found;
    if (!root || qobject_cast<QFileDialog*>(root))
        return found;
    QHash<QString, int> seen;
    auto add = [&](Control c) {
        const int n = seen[c.id]++;
        if (n > 0)
            c.id += QStringLiteral("#%1").arg(n + 1);
        found << c;
    };
    const OverlayHost* host = OverlayHost::of(m_setup.window);
    QList<QWidget*> all{root};
    all << root->findChildren<QWidget*>();
    QList<const QWidget*> controls;
    for (QWidget* w : all) {
        if (!w->isVisible() || !w->isEnabled() || insideQtWidget(w, root))
            continue;
        // Below an open dialog only the dialog is pressed.
        if (root == m_setup.window && host && host->isAncestorOf(w))
            continue;
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            for (QAction* action : menu->actions()) {
                if (action->isSeparator() || !action->isVisible() || !action->isEnabled() ||
                    qobject_cast<QWidgetAction*>(action))
                    continue;
                Control c;
                c.kind = Control::Kind::action;
                c.widget = menu;
                c.action = action;
                c.id = QStringLiteral("QAction:") + action->text();
                add(c);
            }
            continue;
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const int rows = view->model()->rowCount(view->rootIndex());
            const QString viewName = QLatin1String(view->metaObject()->className()) + ':' + view->objectName();
            if (auto* transfers = qobject_cast<TransferListView*>(view)) {
                if (qEnvironmentVariableIsSet("QV_WALK_VERBOSE")) {
                    for (int row = 0; row < rows; ++row)
                        std::fprintf(stdout, "control walk: %s row %d has %d buttons\n", qPrintable(viewName), row,
                                     int(transfers->buttonsOfRow(row).size()));
                }
                for (int row = 0; row < rows; ++row) {
                    const QList<TransferRowButton> buttons = transfers->buttonsOfRow(row);
                    for (int b = 0; b < buttons.size(); ++b) {
                        if (!buttons[b].enabled)
                            continue;
                        Control c;
                        c.kind = Control::Kind::rowButton;
                        c.widget = view;
                        c.row = row;
                        c.button = b;
                        c.id = QStringLiteral("row button:%1:%2:%3").arg(viewName, rowText(view, row), buttons[b].tooltip);
                        add(c);
                    }
                }
                controls << w;
                continue;
            }
            if (qobject_cast<QComboBox*>(view->parentWidget()))
                continue;
            for (int row = 0; row < rows; ++row) {
                const QString text = rowText(view, row);
                if (m_setup.rowAllowed && !m_setup.rowAllowed(text))
                    continue;
                const QList<Control::Kind> gestures = m_setup.rowGestures.value(
                    QLatin1String(view->metaObject()->className()), {Control::Kind::rowClick});
                for (Control::Kind kind : gestures) {
                    Control c;
                    c.kind = kind;
                    c.widget = view;
                    c.row = row;
                    const QString gesture = kind == Control::Kind::rowClick    ? QStringLiteral("click")
                                            : kind == Control::Kind::rowDouble ? QStringLiteral("double click")
                                            : kind == Control::Kind::rowHold   ? QStringLiteral("long press")
                                                                               : QStringLiteral("right click");
                    c.id = QStringLiteral("row %1:%2:%3").arg(gesture, viewName, text);
                    add(c);
                }
            }
            controls << w;
            continue;
        }
        // Of a list of like cards (the same name side by side) the first
        // stands for all.
        bool laterCard = false;
        for (const QWidget* p = w; p && p != root && !laterCard; p = p->parentWidget()) {
            if (p->objectName().isEmpty() || !p->parentWidget())
                continue;
            for (const QObject* sibling : p->parentWidget()->children()) {
                if (sibling == p)
                    break;
                auto* before = qobject_cast<const QWidget*>(sibling);
                laterCard = laterCard || (before && before->isVisible() && before->objectName() == p->objectName() &&
                                          QLatin1String(before->metaObject()->className()) ==
                                              QLatin1String(p->metaObject()->className()) &&
                                          before->findChildren<QWidget*>().size() > 2);
            }
        }
        if (laterCard)
            continue;
        // A control inside another is pressed as that one.
        bool nested = false;
        for (const QWidget* c : controls)
            nested = nested || c->isAncestorOf(w);
        if (nested)
            continue;
        const bool isControl = qobject_cast<QAbstractButton*>(w) || isTappableWithAction(w) ||
                               qobject_cast<QComboBox*>(w) || showsHand(w);
        if (!isControl || w == root)
            continue;
        controls << w;
        Control c;
        c.widget = w;
        c.id = controlId(w, root);
        // The rows of a tree drawn with widgets are rows like a list's.
        bool treeRow = false;
        for (const QWidget* p = w->parentWidget(); p && p != root && !treeRow; p = p->parentWidget())
            treeRow = m_setup.rowContainers.contains(p->objectName());
        if (treeRow && m_setup.rowAllowed && !m_setup.rowAllowed(firstText(w)))
            continue;
        add(c);
        // A server of the sidebar has its menu under the right button.
        if (qobject_cast<QVSidebarServerItem*>(w->parentWidget())) {
            Control menu = c;
            menu.kind = Control::Kind::widgetMenu;
            menu.id = QStringLiteral("right click:") + c.id;
            add(menu);
        }
    }
    return found;
}

bool ControlWalker::activate(const Control& c)
{
    if (c.kind == Control::Kind::key) {
        if (c.prepare)
            c.prepare();
        QWidget* focus = QApplication::focusWidget();
        QWidget* target = focus && focus->window() == topLayer()->window() ? focus : topLayer();
        QTest::keyClick(target, Qt::Key(c.key), c.modifiers);
        return true;
    }
    if (!c.widget)
        return false;
    QWidget* w = c.widget;
    switch (c.kind) {
    case Control::Kind::widget:
        scrollIntoView(w);
        clickAt(w, w->rect().center(), Qt::LeftButton, false);
        return true;
    case Control::Kind::widgetMenu:
        scrollIntoView(w);
        clickAt(w, w->rect().center(), Qt::RightButton, false);
        return true;
    case Control::Kind::action: {
        auto* menu = qobject_cast<QMenu*>(w);
        if (!menu || !c.action)
            return false;
        clickAt(menu, menu->actionGeometry(c.action).center(), Qt::LeftButton, false);
        return true;
    }
    case Control::Kind::rowClick:
    case Control::Kind::rowHold:
    case Control::Kind::rowDouble:
    case Control::Kind::rowMenu:
    case Control::Kind::rowButton: {
        auto* view = qobject_cast<QAbstractItemView*>(w);
        if (!view || c.row >= view->model()->rowCount(view->rootIndex()))
            return false;
        const QModelIndex index = view->model()->index(c.row, 0, view->rootIndex());
        view->scrollTo(index);
        QRect rect = view->visualRect(index);
        QPoint at = rect.center();
        if (c.kind == Control::Kind::rowButton) {
            auto* transfers = qobject_cast<TransferListView*>(view);
            if (!transfers)
                return false;
            // The delegate places the buttons; a click through the pointer
            // path finds the same one.
            for (int y = rect.top(); y <= rect.bottom(); y += 2) {
                for (int x = rect.right(); x >= rect.left(); x -= 2) {
                    if (transfers->buttonAt(index, QPoint(x, y)) == c.button) {
                        at = QPoint(x, y);
                        y = rect.bottom() + 1;
                        break;
                    }
                }
            }
        } else {
            // The name's end of the row, clear of any row buttons.
            at = QPoint(rect.left() + std::min(40, rect.width() / 4), rect.center().y());
        }
        if (c.kind == Control::Kind::rowHold) {
            // Held until the list answers (on its own hold timer), then let go.
            QWindow* window = view->window()->windowHandle();
            const QPoint point = view->viewport()->mapTo(view->window(), at);
            const QString before = fingerprint();
            const int layers = layerCount();
            QTest::mouseMove(window, point);
            QTest::mousePress(window, Qt::LeftButton, {}, point);
            (void)QTest::qWaitFor([&] { return layerCount() != layers || fingerprint() != before; },
                                  m_setup.effectTimeoutMs);
            QTest::mouseRelease(window, Qt::LeftButton, {}, point);
            return true;
        }
        const Qt::MouseButton button = c.kind == Control::Kind::rowMenu ? Qt::RightButton : Qt::LeftButton;
        clickAt(view->viewport(), at, button, c.kind == Control::Kind::rowDouble);
        return true;
    }
    case Control::Kind::key:
        break;
    }
    return false;
}

bool ControlWalker::looksChosen(const QWidget* w) const
{
    if (!w)
        return false;
    if (auto* button = qobject_cast<const QAbstractButton*>(w); button && button->isChecked())
        return true;
    if (auto* card = qobject_cast<const QVCard*>(w); card && card->isSelected())
        return true;
    if (auto* item = qobject_cast<const QVSidebarItem*>(w); item && item->isSelected())
        return true;
    // The one filled segment of a row of kit buttons.
    if (auto* kit = qobject_cast<const QVButton*>(w); kit && kit->variant() == QVButtonVariant::primary && w->parentWidget()) {
        int segments = 0;
        int filled = 0;
        for (const QVButton* b : w->parentWidget()->findChildren<QVButton*>(Qt::FindDirectChildrenOnly)) {
            ++segments;
            filled += b->variant() == QVButtonVariant::primary;
        }
        return segments >= 2 && filled == 1;
    }
    return false;
}

bool ControlWalker::press(const Control& control, const QString& surface, bool judge)
{
    const QString step = surface + QStringLiteral(" :: ") + control.id;
    setStep(step);
    parkPointer(m_setup.window);
    QTest::qWait(0);
    const QString before = fingerprint();
    const int layersBefore = layerCount();
    const QWidget* topBefore = topLayer();
    const QStringList pagesBefore = pageKeys();
    m_basePorts = int(bridge::PortRegistry::instance().openCount());
    ++m_pressed;
    if (!activate(control)) {
        fail(step + QStringLiteral(": could not be pressed (it went away)"));
        return false;
    }
    auto moved = [&] { return layerCount() != layersBefore || topLayer() != topBefore || pageKeys() != pagesBefore; };
    auto settled = [&] {
        return !m_setup.router->isNavigating() && !m_setup.root->routerView()->isTransitionRunning();
    };
    if (const auto inert = m_setup.inert.find(control.id); inert != m_setup.inert.end()) {
        (void)QTest::qWaitFor([&] { return !isBusy(); }, m_setup.effectTimeoutMs);
        note(step + QStringLiteral(": inert (") + inert->second + ')');
        return true;
    }
    // A dialog, page, menu or route that opened or closed is an effect at
    // once; otherwise what is shown must differ once the work it started
    // is over.
    const bool done = QTest::qWaitFor(
        [&] {
            if (moved())
                return settled();
            if (isBusy())
                return false;
            parkPointer(m_setup.window);
            return fingerprint() != before;
        },
        m_setup.effectTimeoutMs);
    if (done && moved()) {
        // A menu runs its choice once it has gone, and the choice may ask
        // the server first: wait until something new is on top or the work
        // it started is over, so the dialog it opens is there before
        // anything is looked at.
        (void)QTest::qWaitFor(
            [&] {
                QWidget* top = topLayer();
                return (top != m_setup.window && top != topBefore) || !isBusy();
            },
            m_setup.effectTimeoutMs);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        settle();
    }
    if (done) {
        QString what = moved() ? QStringLiteral(": opened or closed something") : QStringLiteral(": changed");
        if (!moved() && qEnvironmentVariableIsSet("QV_WALK_VERBOSE")) {
            const QStringList a = before.split('\n');
            const QStringList b = fingerprint().split('\n');
            for (int i = 0; i < std::max(a.size(), b.size()); ++i) {
                if (a.value(i) != b.value(i)) {
                    what += QStringLiteral(" [%1 -> %2]").arg(a.value(i).left(160), b.value(i).left(160));
                    break;
                }
            }
        }
        note(step + what);
        return true;
    }
    if (fingerprint() != before) {
        note(step + QStringLiteral(": changed, still busy"));
        return true;
    }
    if (judge)
        fail(step + QStringLiteral(": nothing visible happened"));
    return false;
}

bool ControlWalker::isLate(const QString& id) const
{
    for (const QString& late : m_setup.pressedLate) {
        if (id.contains(late))
            return true;
    }
    return false;
}

bool ControlWalker::isDeferred(const QString& id) const
{
    for (const QString& last : m_setup.pressedLast) {
        if (id.contains(last))
            return true;
    }
    return false;
}

bool ControlWalker::pressById(const QString& id, const QString& why)
{
    for (const Control& c : discover(topLayer())) {
        if (c.id == id || c.id.endsWith(':' + id))
            return press(c, why);
    }
    fail(why + QStringLiteral(": no control ") + id + QStringLiteral(" on ") + surfaceName(topLayer()));
    return false;
}

QString ControlWalker::surfaceName(QWidget* layer) const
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

bool ControlWalker::isUp(const Surface& s) const
{
    if (layerCount() != s.layerIndex)
        return false;
    if (s.layerIndex == 0)
        return pageKeys() == s.pages;
    return s.layer && s.layer->isVisible() && topLayer() == s.layer;
}

bool ControlWalker::closeTop(bool asUser)
{
    QWidget* top = topLayer();
    if (!top || top == m_setup.window)
        return false;
    const int before = layerCount();
    auto closed = [&] { return layerCount() < before && settle(); };
    if (auto* dialog = qobject_cast<QFileDialog*>(top)) {
        dialog->reject();
        return QTest::qWaitFor(closed, m_setup.effectTimeoutMs);
    }
    if (asUser) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && top->isAncestorOf(focus) ? focus : top, Qt::Key_Escape);
        if (QTest::qWaitFor([&] { return layerCount() < before; }, 2000) && settle())
            return true;
        // No Escape: its own close or cancel button.
        for (const Control& c : discover(top)) {
            const QString id = c.id.toLower();
            if (c.kind == Control::Kind::widget && (id.contains("close") || id.contains("cancel"))) {
                activate(c);
                if (QTest::qWaitFor(closed, m_setup.effectTimeoutMs))
                    return true;
                break;
            }
        }
    }
    if (auto* menu = qobject_cast<QMenu*>(top))
        menu->close();
    else if (OverlayHost* host = OverlayHost::of(m_setup.window); host && host->depth() > 0 && host->topContent() == top)
        host->dismissTop();
    else
        top->close();
    return QTest::qWaitFor(closed, m_setup.effectTimeoutMs);
}

void ControlWalker::closeLayersAbove(int count)
{
    for (int guard = 0; layerCount() > count && guard < 10; ++guard) {
        if (!closeTop(true)) {
            fail(QStringLiteral("cannot close ") + surfaceName(topLayer()));
            return;
        }
    }
}

void ControlWalker::restoreRoute(const QStringList& pages)
{
    if (pageKeys() == pages || pages.isEmpty())
        return;
    const QStringList now = pageKeys();
    if (now.size() > pages.size() && now.mid(0, pages.size()) == pages) {
        while (pageKeys().size() > pages.size() && m_setup.router->canPop()) {
            m_setup.router->pop();
            settle();
        }
    }
    if (pageKeys() != pages) {
        m_setup.router->go(pages.last());
        settle();
    }
}

bool ControlWalker::bringUp(const Surface& s)
{
    if (s.layerIndex == 0) {
        closeLayersAbove(0);
        if (pageKeys() != s.pages && !s.parent)
            restoreRoute(s.pages);
        if (pageKeys() == s.pages) {
            if (m_setup.arrive)
                m_setup.arrive(s.name);
            return isUp(s);
        }
        if (!s.parent)
            return false;
    } else if (isUp(s)) {
        return true;
    } else if (s.layer && s.layer->isVisible() && layerCount() > s.layerIndex) {
        // Close what lies above the surface.
        closeLayersAbove(s.layerIndex);
        if (isUp(s))
            return true;
    }
    // Open it again from its parent, as the user did; a page whose parent
    // is gone (a set-up page shown once) is gone to directly.
    if (!s.parent)
        return false;
    if (!bringUp(*s.parent)) {
        if (s.layerIndex != 0)
            return false;
        closeLayersAbove(0);
        restoreRoute(s.pages);
        return isUp(s);
    }
    QWidget* parentRoot = s.parent->layerIndex == 0 ? m_setup.window : s.parent->layer.data();
    for (const Control& c : discover(parentRoot)) {
        if (c.id != s.openerId)
            continue;
        setStep(s.name + QStringLiteral(" (opened again)"));
        const QStringList pagesBefore = pageKeys();
        activate(c);
        auto& surface = const_cast<Surface&>(s);
        if (s.layerIndex == 0) {
            const bool moved = QTest::qWaitFor(
                [&] { return pageKeys() != pagesBefore && layerCount() == 0 && settle(); }, m_setup.effectTimeoutMs);
            if (!moved || surfaceName(m_setup.window) != s.name)
                return false;
            surface.pages = pageKeys();
            if (m_setup.arrive)
                m_setup.arrive(s.name);
            return true;
        }
        const bool opened = QTest::qWaitFor(
            [&] { return layerCount() == s.layerIndex && topLayer() != s.parent->layer && settle(); },
            m_setup.effectTimeoutMs);
        if (!opened) {
            note(s.name + QStringLiteral(": pressing ") + s.openerId + QStringLiteral(" again opened nothing"));
            return false;
        }
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        surface.layer = topLayer();
        return true;
    }
    note(s.name + QStringLiteral(": its opener ") + s.openerId + QStringLiteral(" is not on ") + s.parent->name);
    if (s.layerIndex == 0) {
        restoreRoute(s.pages);
        return isUp(s);
    }
    return false;
}

bool ControlWalker::freshen(const std::shared_ptr<Surface>& s)
{
    // What the surface's earlier controls left behind goes with it: it is
    // left, and opened anew (its fields typed again).
    for (QLineEdit* edit : m_setup.window->findChildren<QLineEdit*>())
        edit->setProperty("walkTyped", false);
    if (s->layerIndex > 0) {
        closeLayersAbove(s->layerIndex - 1);
    } else if (s->parent) {
        if (!bringUp(*s->parent))
            return false;
    } else {
        closeLayersAbove(0);
        const QString here = location();
        for (const QString& away : m_setup.neutralRoutes) {
            if (away == here)
                continue;
            m_setup.router->go(away);
            settle();
            if (location() != here)
                break;
        }
    }
    if (!bringUp(*s))
        return false;
    typeFields(s->layerIndex == 0 ? m_setup.window : s->layer.data());
    return isUp(*s);
}

void ControlWalker::typeFields(QWidget* root)
{
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        if (!edit->isVisible() || !edit->isEnabled() || edit->isReadOnly() || !edit->text().isEmpty())
            continue;
        QString name = edit->objectName();
        for (QWidget* p = edit->parentWidget(); p && !m_setup.typeInto.contains(name); p = p->parentWidget())
            name = p->objectName();
        const auto text = m_setup.typeInto.constFind(name);
        if (text == m_setup.typeInto.cend())
            continue;
        const QString key = surfaceName(root) + '/' + name;
        // Once per field: a dialog opened again gets it typed again.
        if (edit->property("walkTyped").toBool())
            continue;
        edit->setProperty("walkTyped", true);
        setStep(key + QStringLiteral(" (typing)"));
        scrollIntoView(edit);
        clickAt(edit, edit->rect().center(), Qt::LeftButton, false);
        QString typed = *text;
        const bool enter = typed.endsWith('\n');
        if (enter)
            typed.chop(1);
        QTest::keyClicks(edit, typed);
        if (enter) {
            const QString before = fingerprint();
            m_basePorts = int(bridge::PortRegistry::instance().openCount());
            QTest::keyClick(edit, Qt::Key_Return);
            if (!QTest::qWaitFor([&] { return !isBusy() && fingerprint() != before; }, m_setup.effectTimeoutMs))
                fail(key + QStringLiteral(": Enter showed nothing"));
        }
    }
}

void ControlWalker::cycle(const std::shared_ptr<Surface>& child)
{
    for (int round = 1; round <= 3; ++round) {
        setStep(child->name + QStringLiteral(" (closing, round %1)").arg(round));
        if (!closeTop(true)) {
            fail(child->name + QStringLiteral(": does not close"));
            return;
        }
        ++m_pressed;
        if (!bringUp(*child)) {
            fail(child->name + QStringLiteral(": does not open again (round %1)").arg(round));
            return;
        }
        ++m_pressed;
    }
    note(child->name + QStringLiteral(": closed and opened again three times"));
}

void ControlWalker::walkSurface(const std::shared_ptr<Surface>& s, int depth)
{
    m_walkedSurfaces.insert(s->name);
    note(QStringLiteral("surface ") + s->name);
    // The controls seen last time, to tell a surface that is used up from
    // one that cannot be reached again.
    QStringList seen;
    for (int guard = 0; guard < 400; ++guard) {
        if (!bringUp(*s)) {
            bool usedUp = !seen.isEmpty();
            for (const QString& key : seen)
                usedUp = usedUp && (m_pressedIds.contains(key) || isDeferred(key) ||
                                    m_pressedIds.contains(QStringLiteral("window :: ") + key.section(QStringLiteral(" :: "), 1)));
            if (usedUp) {
                note(s->name + QStringLiteral(": gone after its last control (as it should)"));
                return;
            }
            fail(s->name + QStringLiteral(": cannot be brought back to press its other controls"));
            return;
        }
        QWidget* root = s->layerIndex == 0 ? m_setup.window : s->layer.data();
        typeFields(root);
        if (!isUp(*s))
            continue;
        std::optional<Control> next;
        QList<Control> candidates = discover(root);
        const QString prefix = s->name + QStringLiteral(" :: ");
        // Actions first, on the surface as it opened; then the choices
        // (switches, segments, check boxes); then what changes most.
        auto rank = [&](const Control& c) {
            for (int i = 0; i < m_setup.pressedLate.size(); ++i) {
                if ((prefix + c.id).contains(m_setup.pressedLate[i]))
                    return 2 + i;
            }
            // The rows before what acts on all of them (clear, collapse,
            // filter).
            if (c.kind != Control::Kind::widget && c.kind != Control::Kind::widgetMenu &&
                c.kind != Control::Kind::action && c.kind != Control::Kind::key)
                return -1;
            auto* button = qobject_cast<const QAbstractButton*>(c.widget.data());
            return button && button->isCheckable() ? 1 : 0;
        };
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&](const Control& a, const Control& b) { return rank(a) < rank(b); });
        for (const auto& shortcut : m_setup.shortcuts.value(s->name)) {
            Control c;
            c.kind = Control::Kind::key;
            c.key = shortcut.key;
            c.modifiers = shortcut.modifiers;
            c.id = shortcut.id;
            c.prepare = shortcut.prepare;
            candidates << c;
        }
        seen.clear();
        for (const Control& c : candidates)
            seen << prefix + c.id;
        for (const Control& c : candidates) {
            // The window's own buttons are the same on every page.
            bool chrome = false;
            for (QWidget* p = c.widget; p && !chrome; p = p->parentWidget())
                chrome = qobject_cast<TitleBar*>(p) != nullptr;
            const QString key = (chrome ? QStringLiteral("window") : s->name) + QStringLiteral(" :: ") + c.id;
            if (m_pressedIds.contains(key) || isDeferred(prefix + c.id))
                continue;
            m_pressedIds.insert(key);
            next = c;
            break;
        }
        if (!next)
            break;
        const int layersBefore = layerCount();
        const QStringList pagesBefore = pageKeys();
        const bool chosen = looksChosen(next->widget);
        if (!press(*next, s->name, false)) {
            const QString step = s->name + QStringLiteral(" :: ") + next->id;
            if (chosen) {
                note(step + QStringLiteral(": already the chosen one"));
                continue;
            }
            // Judged on a fresh surface: what an earlier control left (an
            // error already shown, a setting already at its value) may hide
            // the effect.
            bool pressed = false;
            if (freshen(s)) {
                for (const Control& again : discover(s->layerIndex == 0 ? m_setup.window : s->layer.data())) {
                    if (again.id == next->id) {
                        pressed = true;
                        if (press(again, s->name + QStringLiteral(" (fresh)")))
                            note(step + QStringLiteral(": had an effect on a fresh surface"));
                        break;
                    }
                }
            }
            if (!pressed)
                fail(step + QStringLiteral(": nothing visible happened (and it is gone from a fresh surface)"));
        }
        QWidget* top = topLayer();
        const bool opened = layerCount() > 0 && layerCount() >= std::max(layersBefore, 1) && top != root &&
                            top != m_setup.window && (s->layerIndex == 0 || layerCount() >= s->layerIndex);
        if (opened) {
            auto child = std::make_shared<Surface>();
            child->name = surfaceName(top);
            child->layerIndex = layerCount();
            child->layer = top;
            child->parent = s;
            child->openerId = next->id;
            child->pages = pageKeys();
            if (!m_walkedSurfaces.contains(child->name) && depth < 6) {
                // Menus open and close with every use; dialogs and pages
                // are opened and closed three times.
                if (!qobject_cast<QMenu*>(top))
                    cycle(child);
                walkSurface(child, depth + 1);
            }
        } else if (pageKeys() != pagesBefore && layerCount() == 0 && s->layerIndex == 0) {
            const QString name = surfaceName(m_setup.window);
            bool known = m_walkedSurfaces.contains(name);
            for (const auto& found : m_routesFound)
                known = known || found->name == name;
            if (!known) {
                auto route = std::make_shared<Surface>();
                route->name = name;
                route->pages = pageKeys();
                route->parent = s;
                route->openerId = next->id;
                m_routesFound << route;
            }
        }
        if (layerCount() > s->layerIndex && s->layer && s->layer->isVisible())
            closeLayersAbove(s->layerIndex);
    }
}

bool ControlWalker::openAndWalk(const QString& openerId)
{
    auto surface = std::make_shared<Surface>();
    surface->name = surfaceName(m_setup.window);
    surface->pages = pageKeys();
    std::optional<Control> opener;
    for (const Control& c : discover(m_setup.window)) {
        if (c.id == openerId || c.id.endsWith(':' + openerId))
            opener = c;
    }
    if (!opener) {
        fail(surface->name + QStringLiteral(": no control ") + openerId);
        return false;
    }
    if (!press(*opener, surface->name) || layerCount() != 1) {
        fail(surface->name + QStringLiteral(" :: ") + opener->id + QStringLiteral(": opened nothing"));
        return false;
    }
    auto child = std::make_shared<Surface>();
    child->name = surfaceName(topLayer());
    child->layerIndex = 1;
    child->layer = topLayer();
    child->parent = surface;
    child->openerId = opener->id;
    child->pages = pageKeys();
    cycle(child);
    walkSurface(child, 1);
    return bringUp(*child);
}

void ControlWalker::walkRoute(const QString& target)
{
    closeLayersAbove(0);
    if (location() != target) {
        m_setup.router->go(target);
        settle();
    }
    const QString name = surfaceName(m_setup.window);
    if (m_walkedSurfaces.contains(name))
        return;
    auto surface = std::make_shared<Surface>();
    surface->name = name;
    surface->pages = pageKeys();
    walkSurface(surface, 0);
    closeLayersAbove(0);
}

void ControlWalker::walkFoundRoutes()
{
    while (!m_routesFound.isEmpty()) {
        const std::shared_ptr<Surface> next = m_routesFound.takeFirst();
        if (m_walkedSurfaces.contains(next->name))
            continue;
        walkSurface(next, 0);
        closeLayersAbove(0);
    }
}

} // namespace quorvanth::testing::walk
