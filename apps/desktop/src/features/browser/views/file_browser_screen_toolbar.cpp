/*
 * Creates the toolbar once and then fits it to the current state. buildToolbar() makes both a wide
 * and a narrow group of actions, and applyToolbar() shows one of them depending on the width,
 * refreshes path, search and view toggle, and connects the buttons whose handlers depend on
 * m_params. It has to run again after a change of width, parameters, search or view mode, and
 * needs the widgets and m_search to exist.
 */
#include "features/browser/views/file_browser_screen.h"

#include "features/browser/models/browser_search.h"
#include "features/browser/models/browser_shortcuts.h"
#include "features/browser/models/remote_path.h"
#include "features/browser/views/browser_view_parts.h"
#include "features/browser/widgets/search_field.h"
#include "l10n/app_localizations.h"
#include "shared/layouts/qv_breadcrumb.h"
#include "shared/layouts/qv_toolbar.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_icon_button.h"

#include <QMenu>

#include <algorithm>

// The toolbar: back, up, the path, search, and the actions, narrow or wide.

namespace quorvanth {

QWidget* FileBrowserScreen::buildToolbar()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // The press handler starts empty. Buttons with a fixed handler get it in this method, the
    // others in applyToolbar().
    auto iconButton = [this](QVIconId icon, const QString& tooltip, const char* name) {
        auto* button = new QVIconButton(icon, {}, tooltip, QVButtonSize::medium, QVButtonVariant::ghost);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    m_backButton = iconButton(QVIconId::arrowBack, l10n.browser_goBack(), "browserBack");
    m_upButton = iconButton(QVIconId::arrowUpward, l10n.browser_goUp(), "browserUp");
    QWidget* leading = row(nullptr, 0, {m_backButton, m_upButton});

    m_breadcrumb = new QVBreadcrumb(
        m_params.currentPath,
        [this](const QString& path) {
            if (m_params.onNavigate)
                m_params.onNavigate(path);
        },
        QStringLiteral("/"));
    // The path scrolls inside whatever room the groups leave it, so it never
    // makes the window wider.
    m_breadcrumb->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_breadcrumb->setMinimumWidth(1);

    m_searchButton = iconButton(QVIconId::search, l10n.browser_search(), "browserSearchButton");
    m_searchButton->setOnPressed([this] { showSearch(); });
    // Typing goes to m_search, and applyToolbar() writes the query back into the field, so
    // m_search holds the text that counts.
    m_searchField =
        new SearchField([this](const QString& text) { m_search->setQuery(text); }, [this] { hideSearch(); });

    m_viewToggle = iconButton(QVIconId::gridView, l10n.browser_gridView(), "browserViewToggle");
    m_viewToggle->setOnPressed([this] { toggleViewMode(); });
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
    m_moreButton->setOnPressed([this] {
        // Built anew for each press, so its rows match the view mode and SSH support of that
        // moment.
        QMenu* menu = createMoreMenu();
        menu->popup(m_moreButton->mapToGlobal(QPoint(0, m_moreButton->height())));
    });
    m_narrowGroup = row(nullptr, 0, {m_narrowUploadButton, m_moreButton});

    QWidget* trailing = row(nullptr, 8, {m_searchButton, m_searchField, m_wideGroup, m_narrowGroup});
    m_toolbar = new QVToolbar(leading, {m_breadcrumb}, trailing);
    m_toolbar->setObjectName(QStringLiteral("browserToolbar"));
    // Routes the toolbar's events through this screen's eventFilter() first.
    m_toolbar->installEventFilter(this);
    return m_toolbar;
}

void FileBrowserScreen::applyToolbar()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const Params& p = m_params;
    // Stays empty at the root, or when nobody handles navigation, and is then handed to both
    // buttons that way.
    std::function<void()> up;
    if (p.currentPath != QLatin1String("/") && p.onNavigate)
        up = [this] {
            // Path and callback are read again at the press, as both may have changed since. A
            // path without a parent leads to the root.
            if (m_params.onNavigate)
                m_params.onNavigate(parentRemotePath(m_params.currentPath).value_or(QStringLiteral("/")));
        };
    m_backButton->setOnPressed(up);
    m_upButton->setOnPressed(up);
    m_breadcrumb->setPath(p.currentPath);

    const bool active = m_search->isActive();
    const int room = m_toolbar->width();
    // The field grows past its usual width where the hint needs it (French,
    // Portuguese), and the wide toolbar then needs that much more room.
    const int hint = m_searchField->widthForHint();
    // With a hint of 230 the field needs 30 more than its usual 200, so the limit for the wide
    // layout rises by 30. A hint of 150 gives -50, which is cut to 0, and a closed search adds
    // nothing.
    const int grown = active ? std::max(0, hint - 200) : 0;
    m_narrow = room < browserFullToolbarWidth(active, p.isSSHConsoleSupported) + grown;
    // Hide before showing: a group shown first would widen the window to fit
    // both for a moment.
    m_wideGroup->setVisible(!m_narrow);
    m_narrowGroup->setVisible(m_narrow);
    // At least 160 when narrow and 200 when wide, but never less than the hint: 150 gives 160 or
    // 200, while 230 gives 230 in both.
    m_searchField->setFixedWidth(std::max(m_narrow ? 160 : 200, hint));
    m_searchField->setText(m_search->query());
    // Button and field take turns: the field stands in for the button while a search is active.
    m_searchButton->setVisible(!active);
    m_searchField->setVisible(active);

    const bool list = m_viewMode == QVFileListMode::list;
    // Icon and tooltip show the mode a press switches to, as in the "more" menu.
    m_viewToggle->setIconId(list ? QVIconId::gridView : QVIconId::list);
    m_viewToggle->setToolTip(list ? l10n.browser_gridView() : l10n.browser_listView());
    m_refreshButton->setOnPressed(offered(&Callbacks::onRefresh));
    m_newFolderButton->setOnPressed(offered(&Callbacks::onNewFolder));
    m_newFileButton->setOnPressed(offered(&Callbacks::onNewFile));
    m_sshButton->setOnPressed(offered(&Callbacks::onOpenSSHConsole));
    m_sshButton->setVisible(p.isSSHConsoleSupported);
    m_uploadButton->setOnPressed(offered(&Callbacks::onUpload));
    m_narrowUploadButton->setOnPressed(offered(&Callbacks::onUpload));
}

// Used by the toolbar button and the "more" menu alike. The mode changes first because
// applyToolbar() reads it.
void FileBrowserScreen::toggleViewMode()
{
    m_viewMode = m_viewMode == QVFileListMode::list ? QVFileListMode::grid : QVFileListMode::list;
    applyToolbar();
    applyListing();
    changedView();
}

} // namespace quorvanth
