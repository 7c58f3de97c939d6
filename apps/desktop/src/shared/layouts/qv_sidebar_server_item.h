#pragma once

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace quorvanth {

class LongPress;
class QVGlyph;
class QVSidebarItem;

// What a server entry shows for its state.
struct QVServerItemLayout
{
    bool drawSelected = false; // selected and no folder of it is current
    bool showTrailing = false; // toggle, star and badge: not when collapsed
    bool showToggle = false;   // expandable: connected, not collapsed, with folders
    bool showStar = false;
    bool showFolderTree = false; // expandable and expanded
};
struct QVServerItemState
{
    bool isSelected = false;
    bool isConnected = false;
    bool collapsed = false;
    bool isFavorite = false;
    int folderCount = 0;
    bool hasCurrentPath = false;
    bool expanded = true;
};
QVServerItemLayout qvServerItemLayout(const QVServerItemState& state);

// The protocol's colour on a server entry (case-insensitive); other names
// take the secondary text colour.
QColor qvSidebarProtocolColor(const QString& protocol, bool isDark);

// The entries of a server's context menu, in order.
enum class QVServerMenuAction
{
    disconnect,
    edit,
    remove
};
QList<QVServerMenuAction> qvServerMenuActions(bool isConnected);

// A saved server in the sidebar: a sidebar item with the connection icon, an
// expand toggle, the favourite star and the protocol badge, the folder tree
// below when expanded, and a context menu (disconnect, edit, delete) on a
// secondary click or a long press.
class QVSidebarServerItem : public QWidget
{
    Q_OBJECT
public:
    struct Params
    {
        QString name;
        QString protocol;
        std::function<void()> onTap;
        std::function<void()> onEdit;       // always needed: the menu always offers it
        std::function<void()> onDelete;     // likewise
        std::function<void()> onDisconnect; // needed whenever it can show as connected
        bool isSelected = false;
        bool isConnected = false;
        bool collapsed = false;
        bool isFavorite = false;
        // The folder tree drawn below the entry (ownership taken) and how
        // many root folders it holds; the screen builds and updates it.
        QWidget* folderTree = nullptr;
        int folderCount = 0;
        std::optional<QString> currentPath;
    };

    explicit QVSidebarServerItem(Params params, QWidget* parent = nullptr);

    // Re-applies new parameters; the expanded flag survives.
    void setParams(Params params);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QVServerItemLayout currentLayout() const;
    QVSidebarItem* item() const { return m_item; }
    LongPress* longPress() const { return m_longPress; }

    // Opens the context menu with its top-left corner at `globalPos`.
    void openContextMenu(const QPoint& globalPos);
    // The context menu, not yet shown; the chosen entry's action runs after
    // the menu has closed.
    QMenu* createContextMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();
    void runAfterMenu(QVServerMenuAction action);

    Params m_params;
    bool m_expanded = true;
    QVSidebarItem* m_item;
    QWidget* m_trailing;
    QVGlyph* m_toggle;
    QWidget* m_toggleGap;
    QWidget* m_star;
    QWidget* m_badge;
    QWidget* m_treeSlot;
    LongPress* m_longPress;
};

} // namespace quorvanth
