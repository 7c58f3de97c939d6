/*
 * Builds the error, welcome and listing pages once and then refreshes them in place from the
 * current parameters. applyContent picks the page and goes on to applyListing, which pushes sort
 * order, rows, view mode, selection and texts into the list widgets. User actions travel the other
 * way: the list's signals change the selection, navigate or reach a callback, and a new folder or
 * order shows up only with the next parameters. The build methods must run before the apply
 * methods, which use the widget pointers without a null check.
 */
#include "features/browser/views/file_browser_screen.h"

#include "core/theme/qv_typography.h"
#include "features/browser/models/browser_search.h"
#include "features/browser/models/file_item_model.h"
#include "features/browser/models/shown_rows.h"
#include "features/browser/views/browser_view_parts.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_empty_state.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QStackedWidget>
#include <QVBoxLayout>

// The content: the error and welcome pages, and the listing page with its
// search results bar, selection and opening of entries.

namespace quorvanth {

// The stack is created without a parent, so the caller has to place it in a layout or give it one.
// QStackedWidget makes its first page current, so the error page stays in front until applyContent
// chooses.
QWidget* FileBrowserScreen::buildContent()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_content = new QStackedWidget;
    m_content->setObjectName(QStringLiteral("browserContent"));
    m_errorPage = buildErrorPage();
    m_content->addWidget(m_errorPage);
    m_welcomePage =
        new QVEmptyState(QVIconId::login, l10n.browser_welcomeTitle(), l10n.browser_welcomeMessage());
    m_welcomePage->setObjectName(QStringLiteral("browserWelcome"));
    m_content->addWidget(m_welcomePage);
    m_listingPage = buildListingPage();
    m_content->addWidget(m_listingPage);
    return m_content;
}

QWidget* FileBrowserScreen::buildErrorPage()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("browserConnectionError"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    // This stretch and the equal one at the end share the spare height, which keeps the message
    // block vertically centred.
    column->addStretch(1);
    column->addWidget(
        new QVGlyph(
            QVIconId::errorOutline, 64, [](const QVColorsExtension& c) { return c.errorColor(); }, page),
        0, Qt::AlignHCenter);
    auto* title =
        new QVText(l10n.browser_connectionError(), QVTypography::headlineSmall(), primaryText, page);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    // Starts empty and is kept as a member because applyContent fills in the message on each
    // change.
    m_errorText = new QVText(
        QString(), QVTypography::bodyMedium(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, page);
    m_errorText->setObjectName(QStringLiteral("browserErrorText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    column->addWidget(m_errorText);
    // Both buttons read m_params at the moment of the press, so callbacks or a server id set later
    // take effect without rebuilding the page.
    auto* retry = new QVButton(l10n.common_retry(), QVButtonVariant::primary, QVButtonSize::medium, [this] {
        if (m_params.onRetry)
            m_params.onRetry();
    });
    retry->setIcon(QVIconId::refresh);
    retry->setObjectName(QStringLiteral("browserRetry"));
    auto* edit =
        new QVButton(l10n.browser_editServer(), QVButtonVariant::secondary, QVButtonSize::medium, [this] {
            if (m_params.onServerEdit)
                m_params.onServerEdit(m_params.serverId);
        });
    edit->setIcon(QVIconId::editOutlined);
    edit->setObjectName(QStringLiteral("browserEditServer"));
    column->addWidget(row(page, 12, {retry, edit}), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* FileBrowserScreen::buildListingPage()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("browserListing"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_resultsBar = new Strip(
        [](const QVColorsExtension& c) { return QVColors::withOpacity(c.accentColor(), 0.1); }, page);
    m_resultsBar->setObjectName(QStringLiteral("browserResultsBar"));
    auto* bar = new QHBoxLayout(m_resultsBar);
    bar->setContentsMargins(16, 4, 8, 4);
    bar->setSpacing(8);
    bar->addWidget(new QVGlyph(
        QVIconId::search, 14, [](const QVColorsExtension& c) { return c.textSecondaryColor(); },
        m_resultsBar));
    m_resultsText = new QVText(
        QString(), QVTypography::bodySmall(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, m_resultsBar);
    m_resultsText->setObjectName(QStringLiteral("browserResultsText"));
    m_resultsText->setElide(true);
    bar->addWidget(m_resultsText, 1);
    auto* clear = new QVButton(l10n.browser_clearSearch(), QVButtonVariant::ghost, QVButtonSize::small,
                               [this] { hideSearch(); });
    clear->setObjectName(QStringLiteral("browserClearSearch"));
    bar->addWidget(clear);
    column->addWidget(m_resultsBar);

    m_fileListHeader = new QVFileListHeader(page);
    m_fileListHeader->setObjectName(QStringLiteral("browserFileListHeader"));
    column->addWidget(m_fileListHeader);
    connect(m_fileListHeader, &QVFileListHeader::captionClicked, this,
            [this](const QString& key) { sortByCaption(key); });
    m_fileList = new QVFileList(page);
    m_fileList->setObjectName(QStringLiteral("browserFileList"));
    // Only the list has a stretch factor, so it takes the height the header and results bar leave,
    // including the bar's own share while that is hidden.
    column->addWidget(m_fileList, 1);
    connect(m_fileList, &QVFileList::itemTapped, this,
            [this](const QVFileItemData& item) { toggleSelected(item.name); });
    connect(m_fileList, &QVFileList::itemDoubleTapped, this,
            [this](const QVFileItemData& item) { openEntry(item); });
    // popup() returns at once, unlike exec(), so the list's signal handler does not wait for the
    // user's choice.
    connect(
        m_fileList, &QVFileList::itemContextMenu, this,
        [this](const QVFileItemData& item, QPoint globalPos) { createContextMenu(item)->popup(globalPos); });
    return page;
}

QWidget* FileBrowserScreen::contentPage() const
{
    return m_content->currentWidget();
}

void FileBrowserScreen::applyContent()
{
    // The error is tested first, so it wins over the welcome page when both conditions hold.
    if (m_params.connectionError) {
        m_errorText->setText(*m_params.connectionError);
        m_content->setCurrentWidget(m_errorPage);
    } else if (m_params.notConnected) {
        m_content->setCurrentWidget(m_welcomePage);
    } else {
        m_content->setCurrentWidget(m_listingPage);
    }
    // Runs whichever page is in front, so the listing is already up to date when its page becomes
    // current.
    applyListing();
}

namespace {

// These keys name the columns for the header widget, and sortByCaption turns them back, so a new
// column has to be added in both places.
QString captionKey(BrowserSortColumn column)
{
    switch (column) {
    case BrowserSortColumn::size:
        return QStringLiteral("size");
    case BrowserSortColumn::modified:
        return QStringLiteral("modified");
    case BrowserSortColumn::name:
        break;
    }
    return QStringLiteral("name");
}

} // namespace

void FileBrowserScreen::sortByCaption(const QString& key)
{
    if (!m_params.onSort)
        return;
    // A key that matches neither of the others sorts by name.
    BrowserSortColumn column = BrowserSortColumn::name;
    if (key == QLatin1String("size"))
        column = BrowserSortColumn::size;
    else if (key == QLatin1String("modified"))
        column = BrowserSortColumn::modified;
    const BrowserSort now = m_params.sort;
    // With size ascending, a click on size asks for size descending, while a click on modified
    // asks for modified ascending. Nothing is stored here; the caption changes once the new sort
    // comes back through the parameters.
    m_params.onSort(BrowserSort{column, column == now.column ? !now.ascending : true});
}

void FileBrowserScreen::applyListing()
{
    // The compact layout shows the listing its own way; this one catches up
    // when it is shown again.
    if (isCompactLayout())
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_fileListHeader->setSort(captionKey(m_params.sort.column), m_params.sort.ascending);
    const QString query = m_search->query();
    // The request has to precede rows(). The rows may lag behind the query, so the list and the
    // count below both come from them and not from m_params.files.
    m_filtered->request(m_params.files, query);
    const QList<QVFileItemData>& shown = m_filtered->rows();
    // Skips handing the list the same rows again when something else changed, such as a transfer's
    // progress. m_shownFiles holds what the list was last given.
    if (shown != m_shownFiles) {
        m_shownFiles = shown;
        m_fileList->setFiles(shown);
    }
    m_fileList->setMode(m_viewMode);
    m_fileList->setSelectedNames(QSet<QString>(selectedNames().cbegin(), selectedNames().cend()));
    m_fileList->setLoading(m_params.isLoading);
    m_fileList->setEmptyMessage(query.isEmpty() ? l10n.browser_emptyFolder()
                                                : l10n.browser_noFilesMatch(query));
    // The text is set only while a query exists; three rows for "log" give resultsFor(3, "log").
    m_resultsBar->setVisible(!query.isEmpty());
    if (!query.isEmpty())
        m_resultsText->setText(l10n.browser_resultsFor(shown.size(), query));
}

const QList<QVFileItemData>& FileBrowserScreen::filteredFiles() const
{
    return m_filtered->rows();
}

std::optional<QVFileItemData> FileBrowserScreen::selectedFile() const
{
    // Searches the whole folder, not the filtered rows, so a selected entry hidden by the search
    // still counts.
    return m_selection.single(m_params.files);
}

void FileBrowserScreen::toggleSelected(const QString& name)
{
    // The list is refreshed before the change is announced, so listeners find it matching the new
    // selection.
    m_selection.toggle(name);
    applyListing();
    changedView();
}

void FileBrowserScreen::openEntry(const QVFileItemData& entry)
{
    if (entry.type == QVFileType::folder) {
        // A listed name that cannot form a path is never opened: it goes to
        // onFileOpen, whose guard says so as for every other action.
        const auto path = FileItemModel::childPath(m_params.currentPath, entry.name);
        // A valid path without onNavigate does nothing; it does not fall through to onFileOpen.
        if (path && m_params.onNavigate)
            m_params.onNavigate(*path);
        else if (!path && m_params.onFileOpen)
            m_params.onFileOpen(entry);
    } else if (m_params.onFileOpen) {
        m_params.onFileOpen(entry);
    }
}

} // namespace quorvanth
