/*
 * Builds the touch form of the file browser and keeps it in step with parameters it reads through
 * its source and does not own. Changes flow through apply(), which ends an outdated selection and
 * then refreshes the bars, the body and the upload button; search changes and finished row work
 * refresh just the parts they affect. These updates are skipped while another layout is shown. In
 * the other direction, taps, menus and back requests end in the parameters' callbacks or change
 * the search and the selection kept here. Sheets and dialogs run as detached tasks and give the
 * focus back to the page when they close.
 */
#include "features/browser/views/compact/file_browser_compact_screen.h"

#include "core/layout/back_request.h"
#include "core/layout/circular_progress.h"
#include "core/layout/pull_to_refresh.h"
#include "core/layout/snack_bar_host.h"
#include "core/platform/haptics.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_typography.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/log_categories.h"
#include "features/browser/models/browser_search.h"
#include "features/browser/models/file_item_model.h"
#include "features/browser/models/remote_path.h"
#include "features/browser/models/shown_rows.h"
#include "features/browser/views/browser_menu.h"
#include "features/browser/views/browser_view_parts.h"
#include "features/browser/views/compact/compact_action_sheet.h"
#include "features/browser/views/compact/compact_app_bar_view.h"
#include "features/browser/views/compact/compact_file_list.h"
#include "features/browser/views/compact/compact_loading_bar.h"
#include "features/browser/views/compact/floating_action_button.h"
#include "features/browser/views/entry_dialogs.h"
#include "features/browser/widgets/search_field.h"
#include "l10n/app_localizations.h"
#include "shared/layouts/qv_breadcrumb.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_empty_state.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

constexpr int kStripHeight = 48;
constexpr int kUploadMargin = 16;

const Clock& systemClock()
{
    // Built on first use and kept until the program ends, so a pointer to it may be stored.
    static SystemClock clock;
    return clock;
}

QWidget* centredColumn(QWidget* parent, const QList<QWidget*>& children)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // Equal stretches above and below share the spare height, which centres the children; the page
    // becomes their parent and so their owner.
    column->addStretch(1);
    for (QWidget* child : children) {
        child->setParent(page);
        column->addWidget(child, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return page;
}

} // namespace

FileBrowserCompactScreen::FileBrowserCompactScreen(Source source, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_clock(&systemClock()),
      m_rows(new ShownRows(ShownRows::Order::foldersFirstByName, this))
{
    setObjectName(QStringLiteral("fileBrowserCompactScreen"));
    // The page itself must be able to hold the focus, since the back keys work only while the
    // focus is inside it.
    setFocusPolicy(Qt::StrongFocus);
    // With this policy a surrounding layout ignores the page's size hints, so wide content can't
    // force a larger window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    const AppLocalizations& l10n = AppLocalizations::of(this);

    CompactAppBarView::Actions actions;
    actions.back = [this] { goBack(); };
    actions.transfers = [this] { openTransfers(); };
    actions.toggleSearch = [this] {
        if (search()->isActive())
            hideSearch();
        else
            showSearch();
    };
    actions.more = [this](QWidget* anchor) {
        // The menu is built anew for each press, so its entries fit the state of that moment. It
        // opens at the button's lower left corner, and popup() returns at once, without waiting
        // for a choice.
        createMoreMenu()->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    };
    actions.close = [this] { exitMultiSelect(); };
    actions.selectAll = [this] { selectAll(); };
    actions.downloadSelected = [this] { performBulkDownload(); };
    actions.deleteSelected = [this] {
        runDetached(showBulkDeleteConfirmation(), qvBrowser(), QStringLiteral("Deleting the selection"));
    };
    m_appBar = new CompactAppBarView(std::move(actions), this);

    m_breadcrumb = new QVBreadcrumb(QStringLiteral("/"), [this](const QString& path) {
        // The parameters are read when a crumb is pressed, not captured now, so a callback
        // replaced in the meantime is the one that runs. The other handlers here do the same.
        if (params().onNavigate)
            params().onNavigate(path);
    });
    m_breadcrumbStrip = new Strip([](const QVColorsExtension& c) { return c.pick(QVColors::surface); }, this);
    m_breadcrumbStrip->setObjectName(QStringLiteral("compactBreadcrumbStrip"));
    m_breadcrumbStrip->setFixedHeight(kStripHeight);
    auto* crumbRow = new QHBoxLayout(m_breadcrumbStrip);
    crumbRow->setContentsMargins(12, 0, 12, 0);
    crumbRow->addWidget(m_breadcrumb);

    m_searchField =
        new SearchField([this](const QString& text) { search()->setQuery(text); }, [this] { hideSearch(); });
    // Back and the bar's toggle close the search here.
    m_searchField->closeButton()->hide();
    m_searchField->lineEdit()->setPlaceholderText(l10n.browser_searchHint());
    m_searchStrip = new Strip([](const QVColorsExtension& c) { return c.pick(QVColors::surface); }, this);
    m_searchStrip->setObjectName(QStringLiteral("compactSearchStrip"));
    // 56 pixels less the 4 pixel margins above and below leave the field 48.
    m_searchStrip->setFixedHeight(kStripHeight + 8);
    auto* searchRow = new QHBoxLayout(m_searchStrip);
    searchRow->setContentsMargins(12, 4, 12, 4);
    searchRow->addWidget(m_searchField);

    // The multi-select bar has no strip, but keeps its room: the rows must
    // not move under the finger that pressed one (the next tap would land
    // on another row).
    m_stripRoom = new Strip([](const QVColorsExtension& c) { return c.pick(QVColors::surface); }, this);
    m_stripRoom->setObjectName(QStringLiteral("compactStripRoom"));

    m_body = new QStackedWidget(this);
    m_errorPage = buildErrorPage();
    m_spinnerPage = new QWidget(this);
    auto* spinnerColumn = new QVBoxLayout(m_spinnerPage);
    auto* spinner = new CircularProgress(32, 3, m_spinnerPage);
    spinner->setColor(QVColorsExtension::of(this).accentColor());
    spinnerColumn->addWidget(spinner, 0, Qt::AlignCenter);
    m_welcome = new QVEmptyState(QVIconId::login, l10n.browser_welcomeTitle(),
                                 l10n.browser_welcomeMessageCompact(), l10n.browser_connect(), [this] {
                                     if (params().onRefresh)
                                         params().onRefresh();
                                 });
    m_welcome->setObjectName(QStringLiteral("compactWelcome"));
    m_listPage = buildListPage();
    // The pages are later chosen by pointer, so their order in the stack doesn't matter.
    for (QWidget* page : {m_errorPage, m_spinnerPage, static_cast<QWidget*>(m_welcome), m_listPage})
        m_body->addWidget(page);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_appBar);
    column->addWidget(m_breadcrumbStrip);
    column->addWidget(m_searchStrip);
    column->addWidget(m_stripRoom);
    column->addWidget(m_body, 1);

    // The button is in no layout, so that it can float over the body; placeUploadButton gives it
    // its place.
    m_upload = new FloatingActionButton(QVIconId::upload, l10n.browser_upload(), this);
    m_upload->setObjectName(QStringLiteral("compactUpload"));
    connect(m_upload, &QAbstractButton::clicked, this, [this] { upload(); });
    SnackBarHost::keepClearOf(m_upload);

    m_back = new BackRequest(this);
    connect(m_back, &BackRequest::requested, this, &FileBrowserCompactScreen::handleBack);
    // While another layout is shown the change is dropped, not queued. The next apply() catches
    // up, as it reads the whole state again.
    connect(search(), &BrowserSearch::changed, this, [this] {
        if (!isShownLayout())
            return;
        applyBars();
        applyBody();
    });
    // Finished rows are shown by running applyBody again. Its repeated request names the same
    // listing and query, so it starts no new work.
    connect(m_rows, &ShownRows::ready, this, [this] {
        if (isShownLayout())
            applyBody();
    });
    // This has to come last, because it uses the bars, the pages and the upload button made above.
    apply();
}

FileBrowserCompactScreen::~FileBrowserCompactScreen() = default;

void FileBrowserCompactScreen::setClock(const Clock* clock, TimerSource* timers)
{
    // A null clock is replaced by the system's here, before the list gets it, because the list
    // would take null as "keep the present one".
    m_clock = clock ? clock : &systemClock();
    m_list->setSources(m_clock, timers);
}

const FileBrowserScreen::Params& FileBrowserCompactScreen::params() const
{
    // The source's pointer is followed on each call, so the parameters must live as long as the
    // screen does.
    return *m_source.params;
}

BrowserSearch* FileBrowserCompactScreen::search() const
{
    return m_source.search;
}

bool FileBrowserCompactScreen::isConnected() const
{
    // Loading doesn't count against the connection: a reload keeps the upload button and the
    // selection.
    return !params().notConnected && !params().connectionError;
}

QWidget* FileBrowserCompactScreen::uploadButton() const
{
    return m_upload;
}

// ------------------------------------------------------------------- pages

QWidget* FileBrowserCompactScreen::buildErrorPage()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* icon =
        new QVGlyph(QVIconId::errorOutline, 48, [](const QVColorsExtension& c) { return c.errorColor(); });
    auto* title = new QVText(l10n.browser_connectionError(), QVTypography::titleMedium(), primaryText);
    title->setAlignment(Qt::AlignCenter);
    m_errorText = new QVText(QString(), QVTypography::bodyMedium(),
                             [](const QVColorsExtension& c) { return c.textSecondaryColor(); });
    m_errorText->setObjectName(QStringLiteral("compactErrorText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    auto* retry = new QVButton(l10n.common_retry(), QVButtonVariant::primary, QVButtonSize::medium, [this] {
        if (params().onRetry)
            params().onRetry();
    });
    retry->setIcon(QVIconId::refresh);
    retry->setObjectName(QStringLiteral("compactRetry"));
    // Kept so that applyBody can hide the button when there is no retry callback.
    m_retryButton = retry;
    auto* edit =
        new QVButton(l10n.browser_editServer(), QVButtonVariant::secondary, QVButtonSize::medium, [this] {
            if (params().onServerEdit)
                params().onServerEdit(params().serverId);
        });
    edit->setIcon(QVIconId::editOutlined);
    edit->setObjectName(QStringLiteral("compactEditServer"));
    auto* buttons = row(nullptr, 12, {retry, edit});
    QWidget* page = centredColumn(this, {icon, title, m_errorText, buttons});
    page->setObjectName(QStringLiteral("compactErrorPage"));
    return page;
}

QWidget* FileBrowserCompactScreen::buildListPage()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_loadingBar = new CompactLoadingBar(page);
    m_loadingBar->setObjectName(QStringLiteral("compactLoadingBar"));
    column->addWidget(m_loadingBar);
    // This spinner is part of the column, so it pushes the rows down while it shows, unlike the
    // pull's indicator, which floats.
    m_refreshSpinner = new CircularProgress(24, 2.5, page);
    m_refreshSpinner->setObjectName(QStringLiteral("compactRefreshSpinner"));
    m_refreshSpinner->setColor(QVColorsExtension::of(this).accentColor());
    m_refreshSpinner->hide();
    column->addWidget(m_refreshSpinner, 0, Qt::AlignHCenter);
    m_listStates = new QStackedWidget(page);
    m_list = new CompactFileList(m_clock, nullptr, m_listStates);
    connect(m_list, &CompactFileList::tapped, this, &FileBrowserCompactScreen::tapEntry);
    connect(m_list, &CompactFileList::longPressed, this, &FileBrowserCompactScreen::longPressEntry);
    connect(m_list, &CompactFileList::moreRequested, this, [this](const QVFileItemData& entry) {
        runDetached(showFileActionSheet(entry), qvBrowser(), QStringLiteral("File actions"));
    });
    connect(m_list, &CompactFileList::refreshRequested, this, &FileBrowserCompactScreen::pullToRefresh);
    // The pull's indicator follows the finger: an arc that closes as the
    // pull nears the distance that refreshes. It floats over the rows, which
    // must not move under the finger that pulls them.
    m_pullIndicator = new CircularProgress(24, 2.5, page);
    m_pullIndicator->setObjectName(QStringLiteral("compactPullIndicator"));
    m_pullIndicator->setColor(QVColorsExtension::of(this).accentColor());
    m_pullIndicator->hide();
    connect(m_list->pull(), &PullToRefresh::progressChanged, this, [this, page](double progress) {
        m_pullIndicator->setProgress(progress);
        // No layout places the indicator, so it is centred by hand on each step: a 24 pixel
        // indicator on a 360 pixel page goes to x = 168.
        m_pullIndicator->move((page->width() - m_pullIndicator->width()) / 2, 12);
        // Hidden once the pull is back at 0, and during a refresh, when the spinner above the rows
        // takes over.
        m_pullIndicator->setVisible(progress > 0 && !m_refreshing);
        m_pullIndicator->raise();
    });
    m_emptyFolder = new QVEmptyState(QVIconId::folderOpen, l10n.browser_emptyFolder());
    m_emptyFolder->setObjectName(QStringLiteral("compactEmptyFolder"));
    m_noMatch = new QVEmptyState(QVIconId::searchOff, QString());
    m_noMatch->setObjectName(QStringLiteral("compactNoMatch"));
    m_listStates->addWidget(m_list);
    m_listStates->addWidget(m_emptyFolder);
    m_listStates->addWidget(m_noMatch);
    column->addWidget(m_listStates, 1);
    return page;
}

// ------------------------------------------------------------------- apply

bool FileBrowserCompactScreen::isShownLayout() const
{
    // A source without the function counts as not shown, and the screen then takes no updates at
    // all.
    return m_source.isShown && m_source.isShown();
}

void FileBrowserCompactScreen::apply()
{
    // Whoever switches to this layout must call apply() afterwards, since changes that came in
    // before were ignored.
    if (!isShownLayout())
        return;
    const FileBrowserScreen::Params& p = params();
    // A selection names entries of one folder; another folder (or no
    // connection) ends it.
    if (m_multiSelect && (p.currentPath != m_selectedIn || !isConnected()))
        exitMultiSelect();
    // The spinner of a pull goes away with the first state that is no longer loading.
    if (!p.isLoading && m_refreshing) {
        m_refreshing = false;
        m_refreshSpinner->hide();
    }
    applyBars();
    applyBody();
    // Visibility is set before the placing, because placeUploadButton gives the list its end inset
    // only when the button isn't hidden.
    m_upload->setVisible(isConnected() && p.onUpload);
    placeUploadButton();
}

void FileBrowserCompactScreen::applyBars()
{
    const CompactAppBar bar =
        compactAppBar(params(), m_multiSelect, int(m_selected.size()), search()->isActive());
    m_appBar->apply(bar);
    // Strip has three values, and each of the three widgets is shown for one of them, so exactly
    // one is visible.
    m_breadcrumbStrip->setVisible(bar.strip == CompactAppBar::Strip::breadcrumb);
    m_searchStrip->setVisible(bar.strip == CompactAppBar::Strip::search);
    // The room copies the strip it stands in for: 56 pixels with the search open, 48 otherwise. A
    // fixed height also sets the maximum height, so the value can be read from a hidden strip,
    // whatever the layout last did.
    m_stripRoom->setFixedHeight((search()->isActive() ? m_searchStrip : m_breadcrumbStrip)->maximumHeight());
    m_stripRoom->setVisible(bar.strip == CompactAppBar::Strip::none);
    m_breadcrumb->setPath(params().currentPath);
    // An equal text is not written again, since setting the text of a line edit moves its cursor
    // to the end, which would disturb someone typing in the middle.
    if (m_searchField->text() != search()->query())
        m_searchField->setText(search()->query());
}

const QList<QVFileItemData>& FileBrowserCompactScreen::sortedFiles() const
{
    return m_rows->rows();
}

void FileBrowserCompactScreen::applyBody()
{
    const FileBrowserScreen::Params& p = params();
    // The order of these tests matters. An error wins over everything else, and loading comes
    // before the missing connection, so a first connection shows the spinner and not the welcome
    // page.
    if (p.connectionError) {
        m_errorText->setText(*p.connectionError);
        m_retryButton->setVisible(bool(p.onRetry));
        m_body->setCurrentWidget(m_errorPage);
        return;
    }
    // A reload that still has files skips the spinner page and keeps its rows, with the loading
    // bar above them.
    if (p.isLoading && p.files.isEmpty()) {
        m_body->setCurrentWidget(m_spinnerPage);
        return;
    }
    if (p.notConnected) {
        m_body->setCurrentWidget(m_welcome);
        return;
    }
    m_body->setCurrentWidget(m_listPage);
    // A progress tick or a tap hands over the same listing and query, which
    // asks for no work; a new one is filtered and ordered on a worker.
    m_rows->request(p.files, search()->query());
    // Asked after the request, so that work just started already shows the bar.
    m_loadingBar->setVisible(p.isLoading || m_rows->isPending());
    const QList<QVFileItemData>& rows = m_rows->rows();
    m_list->setRows(rows);
    m_list->setMultiSelect(m_multiSelect);
    m_list->setSelectedNames(m_selectedIndex);
    // No rows can mean two things, which the unfiltered listing tells apart: with 12 files and a
    // query that matches none the no-match page appears, with 0 files the empty folder.
    if (!rows.isEmpty()) {
        m_listStates->setCurrentWidget(m_list);
    } else if (p.files.isEmpty()) {
        m_listStates->setCurrentWidget(m_emptyFolder);
    } else {
        m_noMatch->setTitle(AppLocalizations::of(this).browser_noFilesMatch(search()->query()));
        m_listStates->setCurrentWidget(m_noMatch);
    }
}

QString FileBrowserCompactScreen::bodyState() const
{
    // Read from the widgets that are showing, not from the parameters, so it reports what the last
    // applyBody left. The list page is the case that remains, and its inner stack is looked at
    // next.
    QWidget* page = m_body->currentWidget();
    if (page == m_errorPage)
        return QStringLiteral("error");
    if (page == m_spinnerPage)
        return QStringLiteral("spinner");
    if (page == m_welcome)
        return QStringLiteral("welcome");
    QWidget* state = m_listStates->currentWidget();
    if (state == m_emptyFolder)
        return QStringLiteral("empty");
    if (state == m_noMatch)
        return QStringLiteral("noMatch");
    return QStringLiteral("rows");
}

void FileBrowserCompactScreen::placeUploadButton()
{
    const QSize size = m_upload->sizeHint();
    // On a 360 by 640 page a 56 pixel button goes to 288, 568, which leaves 16 pixels to the right
    // and below. The list's inset is then 56 + 2 * 16 = 88, so there is also a margin between the
    // last row and the button. isHidden() asks for the button's own state, so it works before the
    // window is on screen.
    m_upload->setGeometry(width() - size.width() - kUploadMargin, height() - size.height() - kUploadMargin,
                          size.width(), size.height());
    m_upload->raise();
    // The last row can scroll up past the button, so its more button is not
    // hidden beneath it.
    if (m_list)
        m_list->setEndInset(m_upload->isHidden() ? 0 : size.height() + 2 * kUploadMargin);
}

void FileBrowserCompactScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout moves the button, so each resize has to.
    placeUploadButton();
}

void FileBrowserCompactScreen::mousePressEvent(QMouseEvent* event)
{
    // Clicks on the page keep the focus in it, where the back keys work.
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void FileBrowserCompactScreen::refocus()
{
    // A closed sheet or dialog leaves the focus nowhere; the back keys need
    // it inside the page.
    QWidget* focus = QApplication::focusWidget();
    // A focus already on something inside the page, such as the search field, is left alone, and a
    // page that isn't visible takes none.
    if (isVisible() && (!focus || !isAncestorOf(focus)))
        setFocus(Qt::OtherFocusReason);
}

void FileBrowserCompactScreen::keyPressEvent(QKeyEvent* event)
{
    // A touch layout has no shortcuts: keys stop here rather than reaching
    // the desktop layout's table.
    event->accept();
}

// -------------------------------------------------------------------- rows

void FileBrowserCompactScreen::tapEntry(const QVFileItemData& entry)
{
    // Selecting comes first, so that in multi-select a tap on a folder marks it and doesn't open
    // it.
    if (m_multiSelect) {
        toggleSelection(entry);
        return;
    }
    const FileBrowserScreen::Params& p = params();
    if (entry.type == QVFileType::folder) {
        const auto path = FileItemModel::childPath(p.currentPath, entry.name);
        // A name that gives no child path leaves the tap without effect; a folder's sheet is never
        // opened by a tap.
        if (path && p.onNavigate)
            p.onNavigate(*path);
        return;
    }
    // Without a preview callback a previewable file falls through to the action sheet, like any
    // other file.
    if (isPreviewableFileName(entry.name) && p.onFilePreview) {
        Haptics::lightImpact();
        p.onFilePreview(entry);
        return;
    }
    runDetached(showFileActionSheet(entry), qvBrowser(), QStringLiteral("File actions"));
}

void FileBrowserCompactScreen::longPressEntry(const QVFileItemData& entry)
{
    // During multi-select a long press does nothing, so it can't start the selection over.
    if (!m_multiSelect)
        enterMultiSelect(entry);
}

// The entry is taken by value, because the reference from the list's signal may be gone by the
// time the sheet is answered.
QCoro::Task<void> FileBrowserCompactScreen::showFileActionSheet(QVFileItemData entry)
{
    // The screen may be destroyed while the sheet is open. Nothing of it may be touched after the
    // wait until this pointer has been checked.
    QPointer<FileBrowserCompactScreen> self(this);
    QList<BrowserContextAction> actions = compactSheetActions(entry, params().canExtractArchives);
    const std::optional<BrowserContextAction> chosen =
        co_await CompactActionSheet::show(this, entry, std::move(actions));
    if (!self)
        co_return;
    // The focus returns before the action runs, and also when the sheet was dismissed without a
    // choice.
    self->refocus();
    if (chosen)
        self->runSheetAction(entry, *chosen);
}

void FileBrowserCompactScreen::runSheetAction(const QVFileItemData& entry, BrowserContextAction action)
{
    if (action == BrowserContextAction::preview || action == BrowserContextAction::download)
        Haptics::lightImpact();
    // Both lambdas refer to the caller's entry, so they are good only during this call. The tasks
    // they start take their own copy as a parameter.
    runEntryAction(
        params(), entry, action,
        [this, &entry] { runDetached(showRenameDialog(entry), qvBrowser(), QStringLiteral("Renaming")); },
        [this, &entry] {
            runDetached(showDeleteConfirmation(entry), qvBrowser(), QStringLiteral("Deleting"));
        });
}

QCoro::Task<void> FileBrowserCompactScreen::showDeleteConfirmation(QVFileItemData entry)
{
    // The task comes from the shared helper, and this function returns before the question is
    // answered. That is why the second lambda copies the entry, and why the callback is looked up
    // again once the user has confirmed.
    return deleteEntryAfterAsking(
        this, entry, params().confirmDelete, [this] { refocus(); },
        [this, entry] {
            Haptics::mediumImpact();
            if (params().onFileDelete)
                params().onFileDelete(entry);
        });
}

QCoro::Task<void> FileBrowserCompactScreen::showRenameDialog(QVFileItemData entry)
{
    // As with deleting, the entry is copied for the later answer, and the rename callback is the
    // one set at that time.
    return renameEntryAfterAsking(
        this, entry, [this] { refocus(); },
        [this, entry](const QString& name) {
            if (params().onFileRename)
                params().onFileRename(entry, name);
        });
}

void FileBrowserCompactScreen::pullToRefresh()
{
    const FileBrowserScreen::Params& p = params();
    if (!p.onRefresh || !isConnected())
        return;
    // The flag is set before the callback, because the refresh may call apply() before it returns,
    // and apply() ends the spinner only if it finds the flag set.
    m_refreshing = true;
    m_pullIndicator->hide();
    m_refreshSpinner->show();
    p.onRefresh();
    // Work that ended at once (or never began) leaves no spinner behind.
    if (!params().isLoading) {
        m_refreshing = false;
        m_refreshSpinner->hide();
    }
}

// ------------------------------------------------------------ bars and back

void FileBrowserCompactScreen::showSearch()
{
    search()->setActive(true);
    // The field is shown once the strip has been laid out again.
    QPointer<FileBrowserCompactScreen> self(this);
    // A delay of 0 lets the pending events run first. The search may have been closed again by
    // then, so its state is asked once more.
    QTimer::singleShot(0, this, [self] {
        if (self && self->search()->isActive())
            self->m_searchField->focusField();
    });
}

void FileBrowserCompactScreen::hideSearch()
{
    // Read before closing, since closing hides the strip and a hidden field loses the focus. The
    // page takes it over only in that case, so that the back keys go on working.
    const bool hadFocus = m_searchField->isAncestorOf(QApplication::focusWidget());
    search()->close();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
}

void FileBrowserCompactScreen::handleBack()
{
    const FileBrowserScreen::Params& p = params();
    // Taken once, so that the time tested and the time stored below are the same. After a warning
    // at 10 s, a back request at 11.5 s falls within kLeaveWindowMicros and one at 13 s does not.
    const qint64 now = m_clock->nowMicros();
    switch (compactBackStep(m_multiSelect, search()->isActive(), p.currentPath, m_lastBackPress, now)) {
    case CompactBackStep::exitMultiSelect:
        exitMultiSelect();
        return;
    case CompactBackStep::closeSearch:
        hideSearch();
        return;
    case CompactBackStep::openParent:
        // The parent path is used without a test, so openParent may be chosen only for a path that
        // has a parent.
        if (p.onNavigate)
            p.onNavigate(*parentRemotePath(p.currentPath));
        return;
    case CompactBackStep::leave:
        // Forgotten on leaving, so that a screen that stays in use begins with the warning again.
        m_lastBackPress.reset();
        goBack();
        return;
    case CompactBackStep::warnBeforeLeaving:
        // The time is stored even when there is no host to show the message, so a second request
        // can still leave.
        m_lastBackPress = now;
        Haptics::lightImpact();
        if (SnackBarHost* bars = SnackBarHost::of(this)) {
            SnackBar bar;
            bar.message = AppLocalizations::of(this).browser_pressBackAgainToLeave();
            // The message stays for as long as kLeaveWindowMicros lasts; the two should be changed
            // together.
            bar.duration = std::chrono::milliseconds(2000);
            bars->showSnackBarNow(std::move(bar));
        }
        Q_EMIT viewStateChanged();
        return;
    }
}

void FileBrowserCompactScreen::goBack()
{
    // The app bar's back button comes here directly, so it leaves at once, without the warning
    // that handleBack gives first.
    if (params().onLeave)
        params().onLeave();
}

void FileBrowserCompactScreen::openTransfers()
{
    if (params().onOpenTransfers)
        params().onOpenTransfers();
}

void FileBrowserCompactScreen::upload()
{
    // The same conditions as for showing the button, tested again because the state may have
    // changed since it was last applied.
    if (!isConnected() || !params().onUpload)
        return;
    Haptics::lightImpact();
    params().onUpload();
}

QMenu* FileBrowserCompactScreen::createMoreMenu()
{
    using E = CompactMenuEntry;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QMenu* menu = newMenu(this);
    menu->setObjectName(QStringLiteral("compactMoreMenu"));
    // Shared, because this function returns long before the menu closes: the rows and afterMenu
    // both keep hold of the place where the choice is stored.
    auto chosen = std::make_shared<std::optional<E>>();
    auto add = [&](E entry, QVIconId icon, const QString& label) {
        addMenuRow(menu, chosen, entry, icon, stripShortcutHint(label));
    };
    for (const E entry : compactMenuEntries(params())) {
        // Without a default case a compiler can warn when a new entry has no row here.
        switch (entry) {
        case E::refresh:
            add(entry, QVIconId::refresh, l10n.common_refresh());
            break;
        case E::newFolder:
            add(entry, QVIconId::createNewFolder, l10n.folder_newFolder());
            break;
        case E::newFile:
            add(entry, QVIconId::newFile, l10n.browser_newFile());
            break;
        case E::ssh:
            add(entry, QVIconId::terminal, l10n.browser_sshConsole());
            break;
        case E::nodejs:
            add(entry, QVIconId::memory, l10n.browser_nodejs());
            break;
        case E::divider:
            menu->addSeparator();
            break;
        case E::editServer:
            add(entry, QVIconId::editOutlined, l10n.browser_editServer());
            break;
        case E::disconnect:
            add(entry, QVIconId::logout, l10n.sidebar_disconnect());
            break;
        case E::settings:
            add(entry, QVIconId::settings, l10n.common_settings());
            break;
        }
    }
    // The menu is returned without being opened; the caller places it, and the chosen entry runs
    // after it has closed.
    afterMenu<E>(menu, chosen, this, [this](E entry) { runMenuEntry(entry); });
    return menu;
}

void FileBrowserCompactScreen::runMenuEntry(CompactMenuEntry entry)
{
    const FileBrowserScreen::Params& p = params();
    // Asked again now: the menu closed after the state may have changed.
    for (const auto& [shown, member] : compactMenuCallbacks()) {
        // The table holds pointers to members, so the callback is taken from the present
        // parameters and runs only if the browser still offers the action.
        if (shown == entry && FileBrowserScreen::offers(p, member))
            (p.*member)();
    }
    // A callback that isn't set is skipped silently; the second helper does the same and passes
    // the server's id.
    auto run = [](const FileBrowserScreen::Callback& callback) {
        if (callback)
            callback();
    };
    auto runWithServer = [&p](const FileBrowserScreen::IdCallback& callback) {
        if (callback)
            callback(p.serverId);
    };
    switch (entry) {
    case CompactMenuEntry::nodejs:
        run(p.onOpenNodeJs);
        break;
    case CompactMenuEntry::editServer:
        runWithServer(p.onServerEdit);
        break;
    case CompactMenuEntry::disconnect:
        runWithServer(p.onServerDisconnect);
        break;
    case CompactMenuEntry::settings:
        run(p.onOpenSettings);
        break;
    // Nothing more to do for these: the loop above has already dealt with the entries in its
    // table, and a divider can't be chosen. Giving them a callback here could run an action twice.
    case CompactMenuEntry::refresh:
    case CompactMenuEntry::newFolder:
    case CompactMenuEntry::newFile:
    case CompactMenuEntry::ssh:
    case CompactMenuEntry::divider:
        break;
    }
}

} // namespace quorvanth
