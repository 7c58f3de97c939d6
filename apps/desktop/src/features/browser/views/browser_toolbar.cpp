/*
 * Builds the toolbar's widgets once in the constructor and afterwards only adjusts them to a
 * stored state. apply() saves the new state and runs applyState(); the event filter on the bar
 * runs applyState() again on each resize, so the last state is laid out afresh for the new width.
 * Callbacks from the state are put on their buttons at every pass, while the breadcrumb, search,
 * view toggle and "more" button are wired once and speak through signals. The query text lives in
 * the search model: typing writes it there and applyState() reads it back into the field.
 */
#include "features/browser/views/browser_toolbar.h"

#include "features/browser/models/browser_search.h"
#include "features/browser/models/browser_shortcuts.h"
#include "features/browser/views/browser_view_parts.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/browser/widgets/search_field.h"
#include "l10n/app_localizations.h"
#include "shared/layouts/qv_breadcrumb.h"
#include "shared/layouts/qv_toolbar.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_icon_button.h"

#include <QEvent>

#include <algorithm>

namespace quorvanth {

// Both pointers are kept as they are and read again at every applyState(), so the search and the
// context widget must outlive the toolbar.
BrowserToolbar::BrowserToolbar(BrowserSearch* search, QWidget* context, QObject* parent)
    : QObject(parent), m_search(search), m_context(context)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // The buttons start without a parent and, unless one is wired below, without an action; row()
    // places them and applyState() supplies the callbacks.
    auto iconButton = [](QVIconId icon, const QString& tooltip, const char* name) {
        auto* button = new QVIconButton(icon, {}, tooltip, QVButtonSize::medium, QVButtonVariant::ghost);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    m_backButton = iconButton(QVIconId::arrowBack, l10n.browser_goBack(), "browserBack");
    m_upButton = iconButton(QVIconId::arrowUpward, l10n.browser_goUp(), "browserUp");
    QWidget* leading = row(nullptr, 0, {m_backButton, m_upButton});

    // The state still holds its defaults here, so the breadcrumb starts at "/" until the first
    // apply() gives it the real path.
    m_breadcrumb = new QVBreadcrumb(
        m_state.currentPath, [this](const QString& path) { Q_EMIT navigateRequested(path); },
        QStringLiteral("/"));
    // The path scrolls inside whatever room the groups leave it, so it never
    // makes the window wider.
    m_breadcrumb->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A minimum above zero replaces the widget's own minimum size hint in the layout; 0 would
    // count as not set and a long path could push the window wider again.
    m_breadcrumb->setMinimumWidth(1);

    m_searchButton = iconButton(QVIconId::search, l10n.browser_search(), "browserSearchButton");
    m_searchButton->setOnPressed([this] { Q_EMIT searchRequested(); });
    m_searchField = new SearchField([this](const QString& text) { m_search->setQuery(text); },
                                    [this] { Q_EMIT searchDismissed(); });

    // The grid icon matches the default list mode; applyState() swaps icon and tooltip when the
    // mode changes.
    m_viewToggle = iconButton(QVIconId::gridView, l10n.browser_gridView(), "browserViewToggle");
    m_viewToggle->setOnPressed([this] { Q_EMIT viewModeToggleRequested(); });
    m_refreshButton = iconButton(QVIconId::refresh, l10n.browser_refresh(), "browserRefresh");
    m_newFolderButton = iconButton(QVIconId::createNewFolder, l10n.browser_newFolder(), "browserNewFolder");
    m_newFileButton = iconButton(
        QVIconId::newFile, l10n.browser_newFileShortcut(browserShortcutHint(Qt::Key_N)), "browserNewFile");
    m_sshButton = iconButton(QVIconId::terminal, l10n.browser_sshConsole(), "browserSshConsole");
    m_uploadButton = new QVButton(l10n.browser_upload(), QVButtonVariant::primary, QVButtonSize::small);
    m_uploadButton->setIcon(QVIconId::upload);
    m_uploadButton->setObjectName(QStringLiteral("browserUpload"));
    m_wideGroup =
        row(nullptr, 8,
            {m_viewToggle, m_refreshButton, m_newFolderButton, m_newFileButton, m_sshButton, m_uploadButton});

    m_narrowUploadButton = iconButton(QVIconId::upload, l10n.browser_upload(), "browserNarrowUpload");
    m_moreButton = iconButton(QVIconId::moreVert, l10n.browser_moreActions(), "browserMore");
    // The point sent is the button's bottom left corner in screen coordinates, so a menu opened
    // there hangs directly under the button.
    m_moreButton->setOnPressed(
        [this] { Q_EMIT moreMenuRequested(m_moreButton->mapToGlobal(QPoint(0, m_moreButton->height()))); });
    m_narrowGroup = row(nullptr, 0, {m_narrowUploadButton, m_moreButton});

    // Both groups sit in the same row for good; applyState() switches between them by visibility
    // alone and nothing is rebuilt.
    QWidget* trailing = row(nullptr, 8, {m_searchButton, m_searchField, m_wideGroup, m_narrowGroup});
    m_bar = new QVToolbar(leading, {m_breadcrumb}, trailing);
    m_bar->setObjectName(QStringLiteral("browserToolbar"));
    // The filter goes in last, when every widget that applyState() touches exists, because any
    // resize from here on leads straight there.
    m_bar->installEventFilter(this);
}

QWidget* BrowserToolbar::widget() const
{
    return m_bar;
}

void BrowserToolbar::apply(State state)
{
    m_state = std::move(state);
    applyState();
}

void BrowserToolbar::applyState()
{
    const AppLocalizations& l10n = AppLocalizations::of(m_context);
    const State& s = m_state;
    // Back and up share one callback, as both lead to the parent folder. An empty one replaces the
    // old callback too, so no stale action stays on a button at the root.
    m_backButton->setOnPressed(s.goUp);
    m_upButton->setOnPressed(s.goUp);
    m_breadcrumb->setPath(s.currentPath);

    const bool active = m_search->isActive();
    const int room = m_bar->width();
    // The field grows past its usual width where the hint needs it (French,
    // Portuguese), and the wide toolbar then needs that much more room.
    const int hint = m_searchField->widthForHint();
    // Only the part of the hint beyond the usual 200 pixels counts, and only while the field is
    // showing. A hint of 240 adds 40 to the room needed; a hint of 180 adds nothing.
    const int grown = active ? std::max(0, hint - 200) : 0;
    // The comparison is strict, so a bar exactly as wide as the wide form needs stays wide.
    m_narrow = room < browserFullToolbarWidth(active, s.sshConsoleSupported) + grown;
    // Hide before showing: a group shown first would widen the window to fit
    // both for a moment.
    m_wideGroup->setVisible(!m_narrow);
    m_narrowGroup->setVisible(m_narrow);
    // The hint wins over both base widths. With a hint of 180 the field is 180 wide in the narrow
    // form and 200 in the wide one; with 240 it is 240 in both.
    m_searchField->setFixedWidth(std::max(m_narrow ? 160 : 200, hint));
    m_searchField->setText(m_search->query());
    // The search button and the field take turns in the same place: exactly one of them is set
    // visible, depending on whether the search is active.
    m_searchButton->setVisible(!active);
    m_searchField->setVisible(active);

    const bool list = s.viewMode == QVFileListMode::list;
    // Icon and tooltip name the mode a press would lead to, not the current one: in list mode the
    // button offers the grid.
    m_viewToggle->setIconId(list ? QVIconId::gridView : QVIconId::list);
    m_viewToggle->setToolTip(list ? l10n.browser_gridView() : l10n.browser_listView());
    m_refreshButton->setOnPressed(s.refresh);
    m_newFolderButton->setOnPressed(s.newFolder);
    m_newFileButton->setOnPressed(s.newFile);
    m_sshButton->setOnPressed(s.openSshConsole);
    // This button belongs to the wide group, so in the narrow form it stays out of sight even when
    // the console is supported.
    m_sshButton->setVisible(s.sshConsoleSupported);
    m_uploadButton->setOnPressed(s.upload);
    m_narrowUploadButton->setOnPressed(s.upload);
}

bool BrowserToolbar::eventFilter(QObject* watched, QEvent* event)
{
    // The event is passed on and not consumed, so the bar still handles its own resize after the
    // groups have been chosen.
    if (watched == m_bar && event->type() == QEvent::Resize)
        applyState();
    return QObject::eventFilter(watched, event);
}

} // namespace quorvanth
