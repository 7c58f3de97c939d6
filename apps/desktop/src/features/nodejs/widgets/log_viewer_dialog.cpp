/*
 * Shows the log entries of one process in an overlay, as a dialog or, in a compact window, as a
 * full-screen page. The bars of both forms are built once and switched by visibility, and both act
 * on the same filter and auto-scroll state. Changes to the logs, filter, theme or language go
 * through applyState, which picks the error, loading, empty or rows page and has fillRows rewrite
 * the text document for the last. The list then follows its end or returns to its former position,
 * with a second try whenever the scroll range changes. Callers open the viewer through show().
 */
#include "features/nodejs/widgets/log_viewer_dialog.h"

#include "core/di/async_value.h"
#include "core/errors/exception_text.h"
#include "core/layout/adaptive_context.h"
#include "core/layout/circular_progress.h"
#include "core/layout/overlay_host.h"
#include "core/layout/sideways_strip.h"
#include "core/layout/size_class_watcher.h"
#include "core/layout/snack_bar_host.h"
#include "core/layout/touch_scroll.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_fonts.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_theme.h"
#include "core/theme/qv_typography.h"
#include "core/utils/visible_text.h"
#include "features/nodejs/widgets/node_dialog_parts.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/language_follower.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_page_bar.h"
#include "shared/widgets/qv_switch.h"
#include "shared/widgets/qv_text.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextTable>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// The order of the chips in both filter bars. Each value, cast to size_t, is also the index into
// m_chips and m_pageChips, so a new level needs a slot there as well as an entry here.
constexpr NodeLogLevel kLevels[] = {NodeLogLevel::info, NodeLogLevel::warn, NodeLogLevel::error,
                                    NodeLogLevel::debug};

QColor levelColor(NodeLogLevel level, const QVColorsExtension& colors)
{
    switch (level) {
    case NodeLogLevel::info:
        return colors.successColor();
    case NodeLogLevel::warn:
        return colors.warningColor();
    case NodeLogLevel::error:
        return colors.errorColor();
    case NodeLogLevel::debug:
        return colors.textTertiaryColor();
    }
    // Reached only by a value outside the enum.
    return colors.textTertiaryColor();
}

// Used for the chips and for the tags in the rows, so that a level looks the same in both places.
QColor tint(QColor color)
{
    color.setAlphaF(0.2);
    return color;
}

QFont monoFont(int pixelSize, bool bold = false)
{
    QFont font = QVFonts::font(QStringLiteral("JetBrainsMono"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// One level's chip: tinted and coloured while its level is shown, a plain
// outline while hidden.
class LevelChip : public QAbstractButton
{
public:
    // `tapHeight`: the height that takes taps; the chip is drawn 24 high in it.
    LevelChip(NodeLogLevel level, int tapHeight, QWidget* parent)
        : QAbstractButton(parent), m_level(level), m_tapHeight(tapHeight)
    {
        setText(logLevelLabel(level));
        // A click flips the button by itself; toggleFilter then sets the checked state again from
        // the filter, which has the last word.
        setCheckable(true);
        setChecked(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(chipFont());
        // Ten pixels on either side of the label. The height is the tap height, not the height of
        // the drawn chip.
        return {metrics.horizontalAdvance(text()) + 20, m_tapHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QVColorsExtension colors = QVColorsExtension::of(this);
        const QColor color = levelColor(m_level, colors);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // In a chip 48 high the drawn part runs from (48 - 24) / 2 = 12 to 36, while the whole 48
        // takes the click. At a tap height of 24 it fills the widget.
        const QRectF chip(0, (height() - 24) / 2.0, width(), 24);
        const QRectF box = chip.adjusted(0.5, 0.5, -0.5, -0.5);
        // Keyboard focus shows only as a thicker outline, 2 instead of 1.
        p.setPen(QPen(isChecked() ? color : colors.borderColor(), hasFocus() ? 2 : 1));
        p.setBrush(isChecked() ? tint(color) : Qt::transparent);
        p.drawRoundedRect(box, QVSpacing::borderRadiusXl, QVSpacing::borderRadiusXl);
        p.setFont(chipFont());
        p.setPen(isChecked() ? color : colors.textSecondaryColor());
        p.drawText(chip, Qt::AlignCenter, text());
    }

private:
    static QFont chipFont()
    {
        QFont font = QVTypography::labelSmall().font();
        font.setBold(true);
        return font;
    }
    NodeLogLevel m_level;
    int m_tapHeight;
};

} // namespace

// Builds the parts of both forms first, then settles which form is shown, and connects to the logs
// last. applyLayout and applyState use the widgets from the build methods without null checks, so
// neither may run earlier.
LogViewerDialog::LogViewerDialog(const ProcessLogsSource& logs, ProcessInfo process, QString serverId,
                                 bool fullScreen, QWidget* parent)
    : QWidget(parent), m_process(std::move(process)), m_serverId(std::move(serverId)),
      m_fullScreen(fullScreen)
{
    setObjectName(QStringLiteral("logViewerDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pageBar = buildPageBar();
    column->addWidget(m_pageBar);
    m_header = buildHeader();
    column->addWidget(m_header);
    m_filterBar = buildFilterBar();
    column->addWidget(m_filterBar);
    m_pageFilterBar = buildPageFilterBar();
    column->addWidget(m_pageFilterBar);
    column->addWidget(buildBody(), 1);
    column->addWidget(buildFooter());
    auto* watcher = new SizeClassWatcher(this, m_fullScreen);
    connect(watcher, &SizeClassWatcher::compactChanged, this, &LogViewerDialog::setFullScreen);
    // The watcher's reading replaces the form passed in. The field is set directly and applyLayout
    // called in any case: setFullScreen would return early for an unchanged form, and then the
    // bars of the other form would never be hidden.
    m_fullScreen = watcher->isCompact();
    applyLayout();

    // The key names the process by its pid and its PM2 name and id, together with the server. The
    // watch must be in place before applyState runs, which reads m_logs without a check.
    m_logs = watchedFrom(logs(ProcessLogsKey{m_process.pid, m_process.pm2Name, m_serverId, m_process.pm2Id}));
    connect(m_logs.get(), &NotifierBase::changed, this, [this] { applyState(); });
    // Row colours are baked into the document: it is drawn again for a new theme.
    connect(QVTheme::instance(), &QVTheme::changed, this, [this] { applyState(); });
    // So are the count and the empty texts for a new language.
    new LanguageFollower(this, [this] { applyState(); });
    // The signals above report only later changes; this call shows the state that is already
    // there.
    applyState();
}

// Makes a new text on each call, because the dialog header and the page bar each need their own.
// The language callback holds a copy of the pid and so doesn't reach back into the viewer.
QVText* LogViewerDialog::pidText(QWidget* parent)
{
    auto* pid = new QVText(AppLocalizations::of(this).nodejs_pid(m_process.pid), QVTypography::bodySmall(),
                           nodeSecondaryText(), parent);
    const qint64 number = m_process.pid;
    return followLanguage<QVText>(pid, [number](QVText* text, const AppLocalizations& l10n) {
        text->setText(l10n.nodejs_pid(number));
    });
}

LogViewerDialog::~LogViewerDialog() = default;

// The logs source, process and server id are taken by value, so the coroutine holds its own copies
// while it is suspended. Without a context or an overlay host above it, it completes at once and
// shows nothing.
QCoro::Task<void> LogViewerDialog::show(QWidget* context, ProcessLogsSource logs, ProcessInfo process,
                                        QString serverId)
{
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    if (!host)
        co_return;
    auto* viewer = new LogViewerDialog(logs, std::move(process), std::move(serverId),
                                       AdaptiveContext::isCompact(*context));
    // The viewer belongs to the page it was opened from: it closes with it,
    // so nothing is read any more for a page that is gone.
    QObject::connect(context, &QObject::destroyed, viewer, &LogViewerDialog::close);
    // The caller's await lasts as long as the host's, so code after show() runs only once the host
    // is done with the viewer.
    co_await host->show(viewer);
}

QWidget* LogViewerDialog::buildHeader()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* titles = new QWidget;
    // Ignored makes the layout disregard the width hint of the titles: a long process name is
    // shortened instead of widening the header and pushing the buttons out.
    titles->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(2);
    // The name comes from the server: shown as plain text, controls made visible.
    auto* title = new QVText(l10n.nodejs_logsTitle(visibleText(m_process.displayName())),
                             QVTypography::titleMedium(), nodePrimaryText(), titles);
    title->setObjectName(QStringLiteral("logViewerTitle"));
    title->setElide(true);
    // The callback keeps this copy, because the title has to be put together again from the name
    // and the translated text when the language changes.
    const QString name = visibleText(m_process.displayName());
    followLanguage<QVText>(
        title, [name](QVText* text, const AppLocalizations& l) { text->setText(l.nodejs_logsTitle(name)); });
    titleColumn->addWidget(title);
    auto* pid = pidText(titles);
    pid->setObjectName(QStringLiteral("logViewerPid"));
    titleColumn->addWidget(pid);
    // The task that refresh() returns is dropped here. A QCoro task starts at once and runs on
    // without its handle, so nobody needs to await it; its failures are handled inside refresh().
    QVIconButton* refreshButton = newNodeHeaderButton(
        QVIconId::refresh, [this] { refresh(); }, l10n.nodejs_refreshLogs(),
        QStringLiteral("logViewerRefresh"), nullptr);
    followLanguageTip(refreshButton, &AppLocalizations::nodejs_refreshLogs);
    QVIconButton* closeButton = newNodeHeaderButton(
        QVIconId::close, [this] { close(); }, l10n.common_close(), QStringLiteral("logViewerCloseIcon"),
        nullptr);
    followLanguageTip(closeButton, &AppLocalizations::common_close);
    return newNodeDialogHeader(this, QVIconId::article, titles, {refreshButton, closeButton});
}

QWidget* LogViewerDialog::buildFilterBar()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 4, 20, 10);
    row->setSpacing(8);
    row->addWidget(
        followLanguage(new QVText(l10n.nodejs_filter(), QVTypography::bodySmall(), nodeSecondaryText(), bar),
                       &QVText::setText, &AppLocalizations::nodejs_filter));
    for (const NodeLogLevel level : kLevels) {
        auto* chip = new LevelChip(level, 24, bar);
        chip->setObjectName(QStringLiteral("logLevelChip_") + logLevelLabel(level));
        // `clicked` and not `toggled`: setChecked doesn't emit it, so toggleFilter can set the
        // chips of both bars without being called again.
        connect(chip, &QAbstractButton::clicked, this, [this, level] { toggleFilter(level); });
        m_chips[static_cast<size_t>(level)] = chip;
        row->addWidget(chip);
    }
    row->addStretch(1);
    row->addWidget(followLanguage(
        new QVText(l10n.nodejs_autoScroll(), QVTypography::bodySmall(), nodeSecondaryText(), bar),
        &QVText::setText, &AppLocalizations::nodejs_autoScroll));
    m_autoScrollSwitch = new QVSwitch(bar);
    m_autoScrollSwitch->setObjectName(QStringLiteral("logViewerAutoScroll"));
    m_autoScrollSwitch->setChecked(m_autoScroll);
    // Here too `clicked` keeps setAutoScroll from calling itself when it sets the switch.
    connect(m_autoScrollSwitch, &QAbstractButton::clicked, this, [this](bool on) { setAutoScroll(on); });
    row->addWidget(m_autoScrollSwitch);
    return bar;
}

// The top bar of the full-screen form. It has its own copy button because applyLayout hides the
// footer's buttons there. Its title is the bare process name, with no translated part, and so
// needs no language follower.
QWidget* LogViewerDialog::buildPageBar()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QVPageBar page = qvPageBar(this, QStringLiteral("logViewer"), [this] { close(); });
    QWidget* bar = page.bar;
    QHBoxLayout* row = page.row;
    auto* titles = new QWidget(bar);
    titles->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    // The name comes from the server: shown as plain text, controls made visible.
    auto* title = new QVText(visibleText(m_process.displayName()), QVTypography::titleMedium(),
                             nodePrimaryText(), titles);
    title->setObjectName(QStringLiteral("logViewerPageTitle"));
    title->setElide(true);
    titleColumn->addWidget(title);
    titleColumn->addWidget(pidText(titles));
    row->addWidget(titles, 1);
    auto* copy = new QVIconButton(
        QVIconId::contentCopy, [this] { copyLogs(); }, l10n.nodejs_copyAll(), QVButtonSize::large,
        QVButtonVariant::ghost, bar);
    copy->setObjectName(QStringLiteral("logViewerPageCopy"));
    followLanguageTip(copy, &AppLocalizations::nodejs_copyAll);
    row->addWidget(copy);
    auto* refreshButton = new QVIconButton(
        QVIconId::refresh, [this] { refresh(); }, l10n.nodejs_refreshLogs(), QVButtonSize::large,
        QVButtonVariant::ghost, bar);
    refreshButton->setObjectName(QStringLiteral("logViewerPageRefresh"));
    followLanguageTip(refreshButton, &AppLocalizations::nodejs_refreshLogs);
    row->addWidget(refreshButton);
    return bar;
}

QWidget* LogViewerDialog::buildPageFilterBar()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("logViewerPageFilterBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 4, 0);
    row->setSpacing(4);
    // The chips scroll sideways when the window is too narrow for all four.
    auto* scroll = new QScrollArea(bar);
    scroll->setFrameShape(QFrame::NoFrame);
    // 48 is the tap height given to the page's chips below; the two have to change together, or
    // the chips are cut.
    scroll->setFixedHeight(48 + 3);
    scroll->setWidgetResizable(true);
    makeSidewaysStrip(scroll);
    auto* chips = new QWidget(scroll);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    for (const NodeLogLevel level : kLevels) {
        auto* chip = new LevelChip(level, 48, chips);
        chip->setObjectName(QStringLiteral("logPageChip_") + logLevelLabel(level));
        connect(chip, &QAbstractButton::clicked, this, [this, level] { toggleFilter(level); });
        m_pageChips[static_cast<size_t>(level)] = chip;
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    scroll->setWidget(chips);
    // QScrollArea::setWidget switches the background fill of its widget on, so this has to come
    // after that call. With the fill left on, the strip would cover the background painted by the
    // viewer.
    chips->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    row->addWidget(scroll, 1);
    auto* follow = new QVIconButton(
        QVIconId::arrowDownward, [this] { setAutoScroll(!m_autoScroll); }, l10n.nodejs_autoScroll(),
        QVButtonSize::large, QVButtonVariant::ghost, bar);
    follow->setObjectName(QStringLiteral("logViewerPageAutoScroll"));
    followLanguageTip(follow, &AppLocalizations::nodejs_autoScroll);
    follow->setCheckable(true);
    // Kept for showAutoScroll, which is called just below and uses the pointer without a check.
    m_pageAutoScroll = follow;
    row->addWidget(follow);
    showAutoScroll();
    return bar;
}

// Rows are refilled only while they are on show. If the form changes on the loading, error or
// empty page, the next fillRows reads m_fullScreen and picks the right layout anyway.
void LogViewerDialog::setFullScreen(bool fullScreen)
{
    if (fullScreen == m_fullScreen)
        return;
    m_fullScreen = fullScreen;
    applyLayout();
    // The rows are laid out differently in each form.
    if (m_pages->currentWidget() == m_view) {
        fillRows();
        scrollToEndIfFollowing();
    }
}

// The footer itself stays in both forms because it carries the entry count; only its buttons go.
// The host is asked to recentre last, since sizeHint answers differently once m_fullScreen has
// changed.
void LogViewerDialog::applyLayout()
{
    m_pageBar->setVisible(m_fullScreen);
    m_pageFilterBar->setVisible(m_fullScreen);
    m_header->setVisible(!m_fullScreen);
    m_filterBar->setVisible(!m_fullScreen);
    m_footerButtons->setVisible(!m_fullScreen);
    OverlayHost::recentre(this);
    update();
}

void LogViewerDialog::showAutoScroll()
{
    // The cast holds because buildPageFilterBar stores nothing but a QVIconButton in this field.
    auto* follow = static_cast<QVIconButton*>(m_pageAutoScroll);
    follow->setChecked(m_autoScroll);
    // Selected while the list follows its end.
    const QVColorsExtension colors = QVColorsExtension::of(this);
    follow->setIconColor(m_autoScroll ? colors.accentColor() : colors.textTertiaryColor());
}

// Builds the four pages of the stack, of which applyState shows one at a time. The error detail
// and the empty text start blank and are filled by applyState before their page is shown.
QWidget* LogViewerDialog::buildBody()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_pages = new QStackedWidget(this);

    m_loadingPage = new QWidget(m_pages);
    m_loadingPage->setObjectName(QStringLiteral("logViewerLoadingPage"));
    auto* loading = new QVBoxLayout(m_loadingPage);
    auto* spinner = new CircularProgress(32, 3, m_loadingPage);
    spinner->setObjectName(QStringLiteral("logViewerLoading"));
    loading->addWidget(spinner, 0, Qt::AlignCenter);
    m_pages->addWidget(m_loadingPage);

    m_errorPage = new QWidget(m_pages);
    m_errorPage->setObjectName(QStringLiteral("logViewerError"));
    auto* error = new QVBoxLayout(m_errorPage);
    error->addStretch(1);
    error->addWidget(new QVGlyph(
                         QVIconId::errorOutline, 48,
                         [](const QVColorsExtension& c) { return c.errorColor(); }, m_errorPage),
                     0, Qt::AlignHCenter);
    auto* failed = new QVText(l10n.nodejs_failedToLoadLogs(), QVTypography::titleMedium(), nodePrimaryText(),
                              m_errorPage);
    failed->setAlignment(Qt::AlignCenter);
    followLanguage(failed, &QVText::setText, &AppLocalizations::nodejs_failedToLoadLogs);
    error->addWidget(failed);
    m_errorDetail = new QVText(QString(), QVTypography::bodySmall(), nodeSecondaryText(), m_errorPage);
    m_errorDetail->setObjectName(QStringLiteral("logViewerErrorText"));
    m_errorDetail->setAlignment(Qt::AlignCenter);
    m_errorDetail->setWordWrap(true);
    error->addWidget(m_errorDetail);
    error->addStretch(1);
    m_pages->addWidget(m_errorPage);

    m_emptyPage = new QWidget(m_pages);
    m_emptyPage->setObjectName(QStringLiteral("logViewerEmpty"));
    auto* empty = new QVBoxLayout(m_emptyPage);
    empty->addStretch(1);
    empty->addWidget(new QVGlyph(
                         QVIconId::inbox, 48,
                         [](const QVColorsExtension& c) { return c.textTertiaryColor(); }, m_emptyPage),
                     0, Qt::AlignHCenter);
    m_emptyText = new QVText(QString(), QVTypography::bodyMedium(), nodeSecondaryText(), m_emptyPage);
    m_emptyText->setObjectName(QStringLiteral("logViewerEmptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyText);
    empty->addStretch(1);
    m_pages->addWidget(m_emptyPage);

    // One document for all rows, so a selection can run across them.
    m_view = new QTextEdit(m_pages);
    m_view->setObjectName(QStringLiteral("logViewerRows"));
    m_view->setReadOnly(true);
    m_view->setAcceptRichText(false);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setFrameShape(QFrame::NoFrame);
    // The horizontal scroll bar is off, so a long path or token without spaces must be breakable
    // anywhere; otherwise its end could not be seen.
    m_view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->viewport()->setAutoFillBackground(false);
    enableTouchScroll(m_view);
    m_view->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // The range can still change after fillRows has returned, for instance when the text wraps
    // anew at another width. Each of the two calls checks m_autoScroll, one needing it on and the
    // other off, so at most one of them moves the bar.
    connect(m_view->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        scrollToEndIfFollowing();
        restorePosition();
    });
    // The user's own scrolling wins over a position still waiting to come back.
    connect(m_view->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_restoreTo.reset(); });
    m_pages->addWidget(m_view);

    auto* frame = new QWidget(this);
    auto* box = new QVBoxLayout(frame);
    box->setContentsMargins(12, 0, 12, 0);
    box->addWidget(m_pages);
    return frame;
}

QWidget* LogViewerDialog::buildFooter()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* footer = new QWidget(this);
    QHBoxLayout* row = newNodeDialogFooterRow(footer);
    m_count = new QVText(QString(), QVTypography::bodySmall(), nodeSecondaryText(), footer);
    m_count->setObjectName(QStringLiteral("logViewerCount"));
    row->addWidget(m_count);
    row->addStretch(1);
    // The dialog's buttons; on the page the footer is a bar with the count.
    m_footerButtons = new QWidget(footer);
    auto* buttons = new QHBoxLayout(m_footerButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    auto* copy = new QVButton(
        l10n.nodejs_copyAll(), QVButtonVariant::ghost, QVButtonSize::small, [this] { copyLogs(); },
        m_footerButtons);
    copy->setIcon(QVIconId::contentCopy);
    copy->setObjectName(QStringLiteral("logViewerCopyAll"));
    followLanguage(copy, &QVButton::setLabel, &AppLocalizations::nodejs_copyAll);
    buttons->addWidget(copy);
    auto* closeButton = new QVButton(
        l10n.common_close(), QVButtonVariant::primary, QVButtonSize::small, [this] { close(); },
        m_footerButtons);
    closeButton->setObjectName(QStringLiteral("logViewerClose"));
    followLanguage(closeButton, &QVButton::setLabel, &AppLocalizations::common_close);
    buttons->addWidget(closeButton);
    row->addWidget(m_footerButtons);
    // Kept so that paintEvent can pass the footer on.
    m_footer = footer;
    return footer;
}

// Brings the whole viewer in line with the current log state and filter. The order of the checks
// matters: errors come before loading, and loading before empty. It fetches nothing, so it can be
// called for any change of looks, language or filter.
void LogViewerDialog::applyState()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const AsyncValue<QList<LogEntry>>& state = m_logs->state();
    const LogViewContent content = logViewContent(state, m_filter);
    // Set ahead of the early returns, so the count is right on whichever page is shown.
    m_count->setText(l10n.nodejs_logEntriesCount(int(content.count)));
    // Rows from an earlier state must not outlive it when another page is chosen below.
    m_shown.clear();
    // An error caught by refresh() counts only while the state still says loading, where the
    // spinner would otherwise keep turning after the failure. As soon as the state is no longer
    // loading, its own value or error is shown instead.
    if (!state.isLoading())
        m_refreshError.reset();
    if (m_refreshError || state.hasError()) {
        m_errorDetail->setText(m_refreshError ? *m_refreshError : state.errorText());
        m_pages->setCurrentWidget(m_errorPage);
        return;
    }
    if (state.isLoading()) {
        m_pages->setCurrentWidget(m_loadingPage);
        return;
    }
    if (content.empty != LogViewContent::Empty::none) {
        // Tells a process without any logs from one whose entries are all hidden by the filter.
        m_emptyText->setText(content.empty == LogViewContent::Empty::noLogs
                                 ? l10n.nodejs_noLogs()
                                 : l10n.nodejs_noLogsMatchFilter());
        m_pages->setCurrentWidget(m_emptyPage);
        return;
    }
    m_shown = content.rows;
    // The rows page has to be current before scrollToEndIfFollowing runs, which does nothing on
    // another page.
    m_pages->setCurrentWidget(m_view);
    fillRows();
    scrollToEndIfFollowing();
}

// Rewrites the document from m_shown as one table with a row for each entry. Colours, fonts and
// the number of columns are fixed as the text is written, so a change to any of them needs another
// run. Afterwards the old scroll position is put back or left waiting, unless auto-scroll is on.
void LogViewerDialog::fillRows()
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QScrollBar* bar = m_view->verticalScrollBar();
    // Read before the document is cleared, because an empty document has nothing to scroll and the
    // value would be lost.
    const int kept = bar->value();

    QTextDocument* document = m_view->document();
    document->clear();
    document->setDocumentMargin(4);
    QTextCursor cursor(document);
    // One layout for the whole list, not one per inserted cell.
    cursor.beginEditBlock();
    QTextTableFormat tableFormat;
    tableFormat.setBorder(0);
    tableFormat.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    tableFormat.setCellSpacing(0);
    tableFormat.setCellPadding(3);
    tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    // Wide: timestamp, tag and message side by side. Compact: the tag and the
    // timestamp on a first line, the message on the lines below.
    const int columns = m_fullScreen ? 1 : 3;
    // The timestamp and the tag get 160 and 58 pixels, and the message the rest of the width. The
    // single compact column takes the full width and needs no constraints.
    if (!m_fullScreen)
        tableFormat.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 160),
                                               QTextLength(QTextLength::FixedLength, 58),
                                               QTextLength(QTextLength::VariableLength, 0)});
    QTextTable* table = cursor.insertTable(int(m_shown.size()), columns, tableFormat);

    QTextCharFormat stamp;
    stamp.setFont(monoFont(m_fullScreen ? 11 : 12));
    stamp.setForeground(colors.textTertiaryColor());
    QTextCharFormat message;
    message.setFont(monoFont(12));
    message.setForeground(colors.textPrimaryColor());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    for (int i = 0; i < m_shown.size(); ++i) {
        const LogEntry& entry = m_shown.at(i);
        QTextCharFormat tag;
        tag.setFont(monoFont(10, true));
        tag.setForeground(levelColor(entry.level, colors));
        // The same colour and tint as the level's chip in the filter bar.
        tag.setBackground(tint(levelColor(entry.level, colors)));
        // No-break spaces pad the tag into a small pill around the label.
        const QString tagText = QChar(0x00A0) + logLevelLabel(entry.level) + QChar(0x00A0);
        if (m_fullScreen) {
            // One cursor writes the whole cell and moves on with each insertion, so the parts
            // appear in the order of these calls.
            QTextCursor row = table->cellAt(i, 0).firstCursorPosition();
            row.insertText(tagText, tag);
            row.insertText(QStringLiteral(" ") + entry.formattedTimestamp(), stamp);
            // Starts a new paragraph inside the same cell: the message goes below the tag while
            // the entry stays a single table row.
            row.insertBlock();
            // Server text: inserted as plain characters, controls made visible.
            row.insertText(shownMessage(entry), message);
            continue;
        }
        table->cellAt(i, 0).firstCursorPosition().insertText(entry.formattedTimestamp(), stamp);
        QTextCursor tagCursor = table->cellAt(i, 1).firstCursorPosition();
        tagCursor.setBlockFormat(centred);
        tagCursor.insertText(tagText, tag);
        // Server text: inserted as plain characters, controls made visible.
        table->cellAt(i, 2).firstCursorPosition().insertText(shownMessage(entry), message);
    }
    // Must come before the position is restored. The text is laid out when the edit block ends,
    // and until then the bar's maximum doesn't belong to the new rows.
    cursor.endEditBlock();
    // Without auto-scroll the list stays where the user left it, once it is
    // long enough again.
    m_restoreTo.reset();
    if (!m_autoScroll) {
        m_restoreTo = kept;
        restorePosition();
    }
}

// Applies a waiting position once the bar reaches far enough. With 400 waiting and a maximum of
// 250 nothing happens; when the range later grows to 600, the bar goes to 400. The position is
// then dropped, so that further range changes don't pull the list back there.
void LogViewerDialog::restorePosition()
{
    QScrollBar* bar = m_view->verticalScrollBar();
    if (!m_restoreTo || m_autoScroll || bar->maximum() < *m_restoreTo)
        return;
    bar->setValue(*m_restoreTo);
    m_restoreTo.reset();
}

void LogViewerDialog::scrollToEndIfFollowing()
{
    if (!m_autoScroll || m_pages->currentWidget() != m_view)
        return;
    QScrollBar* bar = m_view->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Flips one level in the filter and draws the list again from the entries already held; nothing is
// read from the server.
void LogViewerDialog::toggleFilter(NodeLogLevel level)
{
    m_filter = m_filter.toggled(level);
    // Both bars hold a chip for the level, one of them hidden. Setting the two together keeps them
    // equal when the form changes.
    for (const auto* chips : {&m_chips, &m_pageChips}) {
        auto* chip = static_cast<QAbstractButton*>((*chips)[static_cast<size_t>(level)]);
        chip->setChecked(m_filter.isShown(level));
        chip->update();
    }
    applyState();
}

// The one place that changes the flag; the dialog's switch and the page's button both come here
// and are both set from it. Turning it on jumps to the end at once, turning it off leaves the list
// where it is.
void LogViewerDialog::setAutoScroll(bool on)
{
    m_autoScroll = on;
    m_autoScrollSwitch->setChecked(on);
    showAutoScroll();
    scrollToEndIfFollowing();
}

// Reads the logs again. Success needs no handling here, because the notifier's changed signal
// leads to applyState; only a failure is dealt with, by keeping its text for the error page.
QCoro::Task<void> LogViewerDialog::refresh()
{
    if (m_closed)
        co_return;
    // The viewer can be destroyed while the refresh is awaited. After that point members are
    // reached only through this pointer, once it has been checked.
    QPointer<LogViewerDialog> self(this);
    // Forgets an earlier failure, so that the loading state of this attempt shows the spinner and
    // not the old error.
    m_refreshError.reset();
    ProcessLogsNotifier* notifier = m_logs.get();
    // The buttons drop the task, so an exception leaving it would reach nobody. That is why
    // everything is caught here.
    try {
        co_await notifier->refresh();
    } catch (...) {
        const QString reason = exceptionText(std::current_exception());
        // The text above is worked out without touching the viewer. From here on a viewer that is
        // gone or closed ends the coroutine.
        if (!self || self->m_closed)
            co_return;
        self->m_refreshError = reason;
        self->applyState();
    }
}

// The text is made from the whole log state and not from m_shown, so the level filter isn't passed
// on to it. Without a text the clipboard keeps its content and no message appears. The copy itself
// doesn't depend on a snack bar host being found.
void LogViewerDialog::copyLogs()
{
    const std::optional<QString> text = copyAllText(m_logs->state());
    if (!text)
        return;
    QGuiApplication::clipboard()->setText(*text);
    if (SnackBarHost* bars = SnackBarHost::of(this)) {
        SnackBar bar;
        bar.message = AppLocalizations::of(this).nodejs_logsCopied();
        bar.duration = std::chrono::milliseconds(2000);
        bars->showSnackBar(std::move(bar));
    }
}

void LogViewerDialog::close()
{
    // m_closed is the flag that refresh() tests before it starts and again after a failure.
    closeNodeDialog(this, m_closed);
}

// The page takes the size of the whole window. The dialog takes 80 percent of it, at most 1000 by
// 700: a window of 1000 by 700 gives 800 by 560, and from 1250 by 875 upwards the limits hold. The
// fixed sizes stand in while there is no parent.
QSize LogViewerDialog::sizeHint() const
{
    const QWidget* top = parentWidget() ? parentWidget()->window() : nullptr;
    if (m_fullScreen)
        return top ? top->size() : QSize(390, 844);
    const QSize area = top ? top->size() : QSize(1250, 875);
    // Multiplied before dividing, because 8 / 10 alone would be 0 in whole numbers.
    return QSize(std::min(area.width() * 8 / 10, 1000), std::min(area.height() * 8 / 10, 700));
}

void LogViewerDialog::paintEvent(QPaintEvent*)
{
    paintNodeDialog(this, m_fullScreen, {m_pageBar, m_footer});
}

} // namespace quorvanth
