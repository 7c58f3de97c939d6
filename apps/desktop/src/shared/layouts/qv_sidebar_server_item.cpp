/*
 * Shows one saved server as a sidebar row with trailing widgets, a slot below for its folder tree
 * and a context menu. A change of parameters, expansion or theme goes through apply(), which takes
 * the visibility rules from qvServerItemLayout() and pushes the result into widgets built once in
 * the constructor. Toggle clicks and context-menu requests arrive through an event filter, long
 * presses through a signal. A menu choice is only recorded while the menu is open; its callback
 * runs from the event loop after the menu has hidden.
 */
#include "shared/layouts/qv_sidebar_server_item.h"

#include "core/layout/long_press.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_theme.h"
#include "core/theme/qv_typography.h"
#include "l10n/app_localizations.h"
#include "shared/layouts/qv_sidebar_item.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_protocol_icon.h"
#include "shared/widgets/qv_tappable.h"
#include "shared/widgets/qv_text.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace quorvanth {

// Depends on the state alone and touches no widget. For example, a connected, uncollapsed server
// with 3 folders and expanded false gets the toggle but no tree; with 0 folders it gets neither,
// whatever expanded says.
QVServerItemLayout qvServerItemLayout(const QVServerItemState& s)
{
    QVServerItemLayout l;
    l.drawSelected = s.isSelected && !s.hasCurrentPath;
    l.showTrailing = !s.collapsed;
    const bool expandable = s.isConnected && !s.collapsed && s.folderCount > 0;
    l.showToggle = expandable;
    l.showStar = !s.collapsed && s.isFavorite;
    l.showFolderTree = expandable && s.expanded;
    return l;
}

// A known protocol has the same colour in the light and the dark theme; isDark matters only for
// the fallback.
QColor qvSidebarProtocolColor(const QString& protocol, bool isDark)
{
    const QVProtocolLook look = qvProtocolLook(protocol);
    return look.known ? QColor::fromRgba(look.color) : QVColors::textSecondary.of(isDark);
}

QList<QVServerMenuAction> qvServerMenuActions(bool isConnected)
{
    if (isConnected)
        return {QVServerMenuAction::disconnect, QVServerMenuAction::edit, QVServerMenuAction::remove};
    return {QVServerMenuAction::edit, QVServerMenuAction::remove};
}

namespace {

// The protocol badge: upper-case name on its colour at 20 %, radius 4.
class ProtocolBadge : public QWidget
{
public:
    // The protocol comes through a function, so the text colour and the background use the entry's
    // current value whenever they are computed. The label holds its own copy of the text and needs
    // refresh() after a change.
    ProtocolBadge(std::function<QString()> protocol, QWidget* parent)
        : QWidget(parent), m_protocol(std::move(protocol))
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 2, 4, 2);
        m_text = new QVText(
            m_protocol().toUpper(), QVTypography::labelSmall(),
            [this](const QVColorsExtension& c) {
                return qvSidebarProtocolColor(m_protocol(), c.isDarkMode());
            },
            this);
        row->addWidget(m_text);
        // A fixed size policy keeps the badge at its size hint, so the layout neither stretches
        // nor squeezes it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void refresh() { m_text->setText(m_protocol().toUpper()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        const QColor color = qvSidebarProtocolColor(m_protocol(), QVColorsExtension::of(this).isDarkMode());
        p.fillPath(shape, QVColors::withOpacity(color, 0.20));
    }

private:
    std::function<QString()> m_protocol;
    QVText* m_text;
};

// One row of the context menu: 48 high, an 18-pixel icon, a gap of 8 and the
// label in the icon's colour; hover fills it. It keeps every click so the
// menu itself never acts on one.
class MenuRow : public QVTappable
{
public:
    MenuRow(QVIconId icon, QString label, std::function<QColor(const QVColorsExtension&)> color,
            std::function<void()> onChoose, QWidget* parent)
        : QVTappable(std::move(onChoose), OtherClicks::kept, parent)
    {
        setFixedHeight(48);
        setMinimumWidth(160);
        // Without tracking, Qt sends move events only while a mouse button is down.
        setMouseTracking(true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 16, 0);
        row->setSpacing(8);
        row->addWidget(new QVGlyph(icon, 18, color, this));
        row->addWidget(new QVText(label, QVTypography::bodyMedium(), color, this), 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor fill = QVColors::withOpacity(QVColorsExtension::of(this).surfaceOverlayColor(), 0.5);
        p.fillRect(rect(), QVColors::withOpacity(fill, hoverValue()));
    }
};

} // namespace

QVSidebarServerItem::QVSidebarServerItem(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Has no parent yet because it is handed to the sidebar item below as its trailing widget.
    m_trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(m_trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(0);
    m_toggle = new QVGlyph(
        QVIconId::expandLess, 16, [](const QVColorsExtension& c) { return c.textSecondaryColor(); },
        m_trailing);
    m_toggle->setCursor(Qt::PointingHandCursor);
    // The filter is what makes the glyph clickable: eventFilter() sees its press and release
    // first.
    m_toggle->installEventFilter(this);
    trailingRow->addWidget(m_toggle);
    // The gap is a widget and not layout spacing so that it can be hidden together with the
    // toggle; the spacing after the star stays in either case.
    m_toggleGap = new QWidget(m_trailing);
    m_toggleGap->setFixedWidth(4);
    trailingRow->addWidget(m_toggleGap);
    m_star = new QVGlyph(
        QVIconId::star, 16, [](const QVColorsExtension&) { return QColor::fromRgba(QVColors::favoriteStar); },
        m_trailing);
    trailingRow->addWidget(m_star);
    trailingRow->addSpacing(4);
    m_badge = new ProtocolBadge([this] { return m_params.protocol; }, m_trailing);
    trailingRow->addWidget(m_badge);

    // The icon and the unselected state are only starting values; the apply() at the end of the
    // constructor sets the real ones.
    m_item = new QVSidebarItem(m_params.name, QVIconId::cloudOutlined, m_params.onTap, false,
                               m_params.collapsed, m_trailing, std::nullopt, this);
    m_item->installEventFilter(this);
    column->addWidget(m_item);

    // The slot keeps the tree's place below the row, so a tree can be added, replaced or hidden
    // without touching the outer column.
    m_treeSlot = new QWidget(this);
    auto* treeColumn = new QVBoxLayout(m_treeSlot);
    treeColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_treeSlot);

    // Held for the platform's press-and-hold time, the entry opens its menu;
    // the release that ends the hold is no tap.
    m_longPress = new LongPress(m_item);
    connect(m_longPress, &LongPress::longPressed, this,
            [this](QPoint at) { openContextMenu(m_item->mapToGlobal(at)); });
    // The connected icon's success colour differs per theme.
    connect(QVTheme::instance(), &QVTheme::changed, this, [this] { apply(); });
    apply();
}

// The entry owns its folder tree: a replaced tree is deleted, also when the new pointer is null,
// while passing the same pointer again keeps it. Deletion waits for the event loop, so a call made
// from one of the old tree's own handlers does not destroy it midway. Callers must not delete a
// tree they have handed over, since m_params keeps the plain pointer.
void QVSidebarServerItem::setParams(Params params)
{
    QWidget* oldTree = m_params.folderTree;
    m_params = std::move(params);
    if (oldTree && oldTree != m_params.folderTree)
        oldTree->deleteLater();
    apply();
}

void QVSidebarServerItem::setExpanded(bool expanded)
{
    m_expanded = expanded;
    apply();
}

// The values fill QVServerItemState by position, so their order must follow its fields; two
// swapped flags would still compile.
QVServerItemLayout QVSidebarServerItem::currentLayout() const
{
    return qvServerItemLayout({m_params.isSelected, m_params.isConnected, m_params.collapsed,
                               m_params.isFavorite, m_params.folderCount, m_params.currentPath.has_value(),
                               m_expanded});
}

// Sets everything from m_params and m_expanded afresh, so it can run any number of times and must
// run after either of them changes.
void QVSidebarServerItem::apply()
{
    const QVServerItemLayout l = currentLayout();
    m_item->setLabel(m_params.name);
    m_item->setOnTap(m_params.onTap);
    m_item->setCollapsed(m_params.collapsed);
    m_item->setSelected(l.drawSelected);
    // A connected server passes a fixed colour, which wins over the selection tint; without one
    // the item picks accent or secondary text itself.
    if (m_params.isConnected)
        m_item->setIcon(QVIconId::cloudDoneOutlined, QVColorsExtension::of(this).successColor());
    else
        m_item->setIcon(QVIconId::cloudOutlined, std::nullopt);
    m_toggle->setIcon(m_expanded ? QVIconId::expandLess : QVIconId::expandMore);
    m_toggle->setVisible(l.showToggle);
    m_toggleGap->setVisible(l.showToggle);
    m_star->setVisible(l.showStar);
    // The cast holds because the constructor stores nothing but a ProtocolBadge here; the header
    // knows only QWidget, as the class is local to this source.
    static_cast<ProtocolBadge*>(m_badge)->refresh();
    m_trailing->setVisible(l.showTrailing);

    // The parent check keeps repeated calls from adding the same tree again. Adding it makes the
    // slot its parent, which also passes ownership.
    if (m_params.folderTree && m_params.folderTree->parentWidget() != m_treeSlot)
        m_treeSlot->layout()->addWidget(m_params.folderTree);
    // The folder count and the tree are given separately, so a count above 0 with a null tree
    // still leaves the slot hidden.
    m_treeSlot->setVisible(l.showFolderTree && m_params.folderTree);
}

// Returning true ends the delivery of an event, so the row beneath does not react to a click on
// the toggle as well; whatever is not handled here goes on to the base class.
bool QVSidebarServerItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_toggle && event->type() == QEvent::MouseButtonRelease) {
        setExpanded(!m_expanded);
        return true;
    }
    if (watched == m_toggle && event->type() == QEvent::MouseButtonPress)
        return true; // the tap belongs to the toggle, not to the row
    if (watched == m_item && event->type() == QEvent::ContextMenu) {
        openContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void QVSidebarServerItem::openContextMenu(const QPoint& globalPos)
{
    // popup() returns at once, unlike exec(), so the choice is not known here and is handled by
    // the connections made in createContextMenu().
    createContextMenu()->popup(globalPos);
}

QMenu* QVSidebarServerItem::createContextMenu()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* menu = new QMenu(this);
    // Each call builds a new menu that deletes itself when closed, so a caller must not keep the
    // pointer beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Shared between the row callbacks, which write it, and the aboutToHide handler, which reads
    // it, both after this function has returned. It stays empty when the menu is dismissed without
    // a choice.
    auto chosen = std::make_shared<std::optional<QVServerMenuAction>>();
    for (const QVServerMenuAction action : qvServerMenuActions(m_params.isConnected)) {
        QVIconId icon = QVIconId::editOutlined;
        QString label;
        std::function<QColor(const QVColorsExtension&)> color;
        switch (action) {
        case QVServerMenuAction::disconnect:
            icon = QVIconId::cloudOff;
            label = l10n.sidebar_disconnect();
            color = [](const QVColorsExtension& c) { return c.warningColor(); };
            break;
        case QVServerMenuAction::edit:
            icon = QVIconId::editOutlined;
            label = l10n.common_edit();
            color = [](const QVColorsExtension& c) { return c.textPrimaryColor(); };
            break;
        case QVServerMenuAction::remove:
            icon = QVIconId::deleteOutline;
            label = l10n.common_delete();
            color = [](const QVColorsExtension& c) { return c.errorColor(); };
            break;
        }
        auto* widgetAction = new QWidgetAction(menu);
        // The widget action takes ownership of the row. The row keeps its clicks, so its own
        // callback has to record the choice and close the menu.
        widgetAction->setDefaultWidget(new MenuRow(
            icon, label, color,
            [menu, chosen, action] {
                *chosen = action;
                // Must come after the choice is stored, because closing emits aboutToHide, whose
                // handler reads it.
                menu->close();
            },
            menu));
        menu->addAction(widgetAction);
    }
    // The chosen action runs only after the menu has gone.
    QPointer<QVSidebarServerItem> self(this);
    connect(menu, &QMenu::aboutToHide, this, [self, chosen] {
        if (!*chosen)
            return;
        const QVServerMenuAction action = **chosen;
        // A delay of 0 runs the action on a later pass of the event loop, once the closing has
        // unwound. The entry may be gone by then, hence the second look at the guarded pointer.
        QTimer::singleShot(0, self, [self, action] {
            if (self)
                self->runAfterMenu(action);
        });
    });
    return menu;
}

// Looks the callback up at the time it runs, so parameters set since the menu was built count. A
// callback that was not provided is skipped, as calling an empty std::function would throw.
void QVSidebarServerItem::runAfterMenu(QVServerMenuAction action)
{
    const std::function<void()>* callback = nullptr;
    switch (action) {
    case QVServerMenuAction::disconnect:
        callback = &m_params.onDisconnect;
        break;
    case QVServerMenuAction::edit:
        callback = &m_params.onEdit;
        break;
    case QVServerMenuAction::remove:
        callback = &m_params.onDelete;
        break;
    }
    if (callback && *callback)
        (*callback)();
}

} // namespace quorvanth
