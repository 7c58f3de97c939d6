/*
 * Builds the Node.js screen of one server and keeps it in step with two watched states, the
 * detected capabilities and the process list. The capabilities pick the page of the outer stack,
 * and the process state picks what the section inside the content page shows. Buttons and card
 * menus start detached coroutines, which wait for a dialog or a server command and then report in
 * a snack bar. The dashboard can be destroyed during such a wait, so a coroutine that uses it
 * afterwards checks a QPointer first. The wide and the compact layout share one widget tree and
 * differ in which bars and buttons are visible.
 */
#include "features/nodejs/views/node_js_dashboard.h"

#include "core/errors/exception_text.h"
#include "core/errors/failure_text.h"
#include "core/layout/back_request.h"
#include "core/layout/circular_progress.h"
#include "core/layout/size_class_watcher.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_typography.h"
#include "core/utils/detached_task.h"
#include "core/utils/log_categories.h"
#include "core/utils/visible_text.h"
#include "features/nodejs/models/process_card_rules.h"
#include "features/nodejs/providers/node_js_providers.h"
#include "features/nodejs/widgets/capabilities_badges.h"
#include "features/nodejs/widgets/process_card.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/language_follower.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_confirm_dialog.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_scroll_area.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

using ColorRole = QVText::ColorRole;

// A rounded box with a border of the given role and a faint fill of it.
class BorderedBox : public QWidget
{
public:
    BorderedBox(ColorRole border, bool tinted) : m_border(std::move(border)), m_tinted(tinted) {}

protected:
    // The role is resolved to a colour in each paint, so a repaint after a theme change picks up
    // the new colours without the box being told.
    void paintEvent(QPaintEvent*) override
    {
        const QVColorsExtension colors = QVColorsExtension::of(this);
        const QColor border = m_border(colors);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A 1-pixel pen is centred on its path, so the path is pulled in by half a pixel to keep
        // the whole stroke inside the widget. An 80 by 80 box gets a path from 0.5 to 79.5 on both
        // axes; without the inset the outer half of the border would be clipped.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), QVSpacing::borderRadiusMd,
                             QVSpacing::borderRadiusMd);
        // The fill is a copy, so lowering its alpha to 0.08 (about 20 of 255) leaves the border at
        // full strength. An untinted box takes the theme's overlay surface instead.
        QColor fill = m_tinted ? border : colors.surfaceOverlayColor();
        if (m_tinted)
            fill.setAlphaF(0.08);
        p.fillPath(shape, fill);
        // The border goes on after the fill, or the fill would cover the inner half of the stroke.
        p.setPen(QPen(border, 1));
        p.drawPath(shape);
    }

private:
    // A function from the theme's colours to one colour, not a colour itself.
    ColorRole m_border;
    bool m_tinted;
};

// The count of online processes in a small accent pill.
class Pill : public QWidget
{
public:
    // The layout takes the text as a child of the pill and sizes the pill around it: 16 pixels
    // wider and 4 higher than the text.
    explicit Pill(QVText* text)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 2, 8, 2);
        row->addWidget(text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor fill = QVColorsExtension::of(this).accentColor();
        fill.setAlphaF(0.15);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A radius of half the height makes the ends semicircles at whatever height the font
        // gives: a pill 20 high gets a radius of 10.
        shape.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(shape, fill);
    }
};

// Equal stretches above and below share the spare height, which keeps the child in the middle. The
// page takes ownership of the child but has no parent itself until the caller puts it in a layout.
QWidget* centred(QWidget* child)
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// The object name goes on the spinner, not on the page, and both spinner pages use the same one. A
// lookup by that name has to start from the page that is meant.
QWidget* spinnerPage(int diameter)
{
    auto* spinner = new CircularProgress(diameter, 3);
    spinner->setObjectName(QStringLiteral("nodejsSpinner"));
    return centred(spinner);
}

} // namespace

// The order matters here: the pages and labels are built first, because applying the states and
// the layout writes to them. Of the sources, just the actions are moved out in the initialiser
// list; the capabilities and processes are still needed further down.
NodeJsDashboard::NodeJsDashboard(Sources sources, QString serverId, Options options, QWidget* parent)
    : QWidget(parent), m_actions(std::move(sources.actions)), m_serverId(std::move(serverId)),
      m_options(std::move(options))
{
    setObjectName(QStringLiteral("nodeJsDashboard"));
    // A caller may bring its own question. The default is filled in here because stopProcess()
    // calls confirm without checking that it is set.
    if (!m_options.confirm) {
        m_options.confirm = [](QWidget* context, QString message, QString title, QString confirm) {
            return QVConfirmDialog::show(context, QVIconId::stop, std::move(message), std::move(title),
                                         std::move(confirm));
        };
    }
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Both bars are built once and stay for the dashboard's life; applyLayout() shows one and
    // hides the other.
    m_header = buildHeader(false);
    root->addWidget(m_header);
    m_pageBar = buildHeader(true);
    root->addWidget(m_pageBar);

    auto* body = new QWidget;
    m_bodyStack = new QStackedLayout(body);
    // A stacked layout shows the first page added to it, so the loading page is current until a
    // state is applied.
    m_loadingPage = spinnerPage(32);
    m_loadingPage->setObjectName(QStringLiteral("nodejsLoading"));
    m_bodyStack->addWidget(m_loadingPage);
    m_errorPage = buildErrorView();
    m_bodyStack->addWidget(m_errorPage);
    m_notAvailablePage = buildNotAvailableView();
    m_bodyStack->addWidget(m_notAvailablePage);
    m_contentPage = buildContent();
    m_bodyStack->addWidget(m_contentPage);
    root->addWidget(body, 1);

    // Watching starts the detection and the first listing.
    m_capabilities = watchedFrom(sources.capabilities());
    m_processes = watchedFrom(sources.processes());
    // The changed signals bring later states. The ones held right now are applied by hand below,
    // so the first picture doesn't depend on a signal arriving.
    connect(m_capabilities.get(), &NotifierBase::changed, this, [this] { applyCapabilities(); });
    connect(m_processes.get(), &NotifierBase::changed, this, [this] { applyProcesses(); });
    applyCapabilities();
    applyProcesses();
    // Needed as a direct call: setCompact() returns early when the value is the one already held,
    // so it can't be relied on to lay out the first time.
    applyLayout();
    // The compact page leaves by Escape, Alt+Left and the mouse's back
    // button, as its back button does.
    auto* back = new BackRequest(this);
    back->followVisibility(m_pageBar);
    connect(back, &BackRequest::requested, this, [this] {
        if (m_options.onBack)
            m_options.onBack();
    });
    // The texts made from the server's answers (a failure, say) are made again.
    new LanguageFollower(this, [this] {
        // Fixed labels follow the language through followLanguage. These two messages mix a
        // translation with a runtime error text, so they are made anew from the state, and just
        // while they are the ones shown.
        if (m_body.kind == DashboardBody::Kind::error)
            applyCapabilities();
        if (m_section.kind == ProcessSection::Kind::failed)
            applyProcesses();
    });
    auto* watcher = new SizeClassWatcher(this, m_compact);
    connect(watcher, &SizeClassWatcher::compactChanged, this, &NodeJsDashboard::setCompact);
    // Built inside its window, the watcher already knows the size class.
    setCompact(watcher->isCompact());
}

NodeJsDashboard::~NodeJsDashboard() = default;

// The early return keeps a repeated report of the same size class from laying out again.
void NodeJsDashboard::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    applyLayout();
}

void NodeJsDashboard::applyLayout()
{
    // Only the chrome differs: the body, the list and its cards stay as they are.
    m_header->setVisible(!m_compact);
    // The bars and the start buttons are switched as pairs from the same flag, so one of each pair
    // is visible at a time.
    m_pageBar->setVisible(m_compact);
    m_start->setVisible(!m_compact);
    m_pageStart->setVisible(m_compact);
    // The side margin shrinks from 24 to 16 on a compact page, which leaves the list 16 pixels
    // more width in total.
    const int side = m_compact ? 16 : 24;
    m_contentColumn->setContentsMargins(side, 16, side, 24);
    m_contentColumn->setSpacing(m_compact ? 16 : 24);
}

// Called once per size class. The two bars live side by side in the tree, so their object names
// differ to keep lookups unambiguous.
QWidget* NodeJsDashboard::buildHeader(bool compact)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* bar = new QWidget;
    bar->setObjectName(compact ? QStringLiteral("nodejsPageBar") : QStringLiteral("nodejsHeader"));
    auto* row = new QHBoxLayout(bar);
    // Compact: a toolbar of plain icon buttons with room for a finger.
    const QVButtonSize size = compact ? QVButtonSize::large : QVButtonSize::medium;
    row->setContentsMargins(compact ? 4 : 12, compact ? 4 : 8, compact ? 4 : 12, compact ? 4 : 8);
    row->setSpacing(compact ? 4 : 8);
    // The callback is read when the button is clicked, not when it is built, and an unset one
    // makes the click do nothing.
    auto* back = new QVIconButton(
        QVIconId::arrowBack,
        [this] {
            if (m_options.onBack)
                m_options.onBack();
        },
        l10n.common_back(), size, QVButtonVariant::ghost);
    back->setObjectName(compact ? QStringLiteral("pageBackButton") : QStringLiteral("backButton"));
    followLanguageTip(back, &AppLocalizations::common_back);
    row->addWidget(back);
    row->addWidget(new QVGlyph(QVIconId::memory, 22, colorRole(&QVColorsExtension::accentColor)));
    auto* title =
        new QVText(l10n.nodejs_title(), compact ? QVTypography::titleMedium() : QVTypography::titleLarge(),
                   colorRole(&QVColorsExtension::textPrimaryColor));
    title->setElide(true);
    // An ignored horizontal size hint lets the title shrink below its text width and elide. With
    // the usual hint a long translation would set a minimum width for the whole bar and push the
    // buttons out. The stretch of 1 then gives it the room the buttons leave.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    followLanguage(title, &QVText::setText, &AppLocalizations::nodejs_title);
    row->addWidget(title, 1);
    auto* refresh = new QVIconButton(
        QVIconId::refresh, [this] { refreshAll(); }, l10n.browser_refresh(), size, QVButtonVariant::ghost);
    refresh->setObjectName(compact ? QStringLiteral("pageRefreshButton") : QStringLiteral("refreshButton"));
    followLanguageTip(refresh, &AppLocalizations::browser_refresh);
    row->addWidget(refresh);
    return bar;
}

// The message label starts empty; applyCapabilities() fills it before it makes this page current.
QWidget* NodeJsDashboard::buildErrorView()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setSpacing(12);
    column->addWidget(new QVGlyph(QVIconId::errorOutline, 56, colorRole(&QVColorsExtension::errorColor)), 0,
                      Qt::AlignHCenter);
    auto* title = new QVText(l10n.nodejs_connectionError(), QVTypography::titleLarge(),
                             colorRole(&QVColorsExtension::textPrimaryColor));
    title->setAlignment(Qt::AlignCenter);
    followLanguage(title, &QVText::setText, &AppLocalizations::nodejs_connectionError);
    column->addWidget(title);
    m_errorText =
        new QVText({}, QVTypography::bodyMedium(), colorRole(&QVColorsExtension::textSecondaryColor));
    m_errorText->setObjectName(QStringLiteral("nodejsErrorMessage"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    // The width limit keeps a long message in readable lines on a wide window; wrapping lets it
    // grow downwards instead.
    m_errorText->setMaximumWidth(480);
    column->addWidget(m_errorText);
    m_retry = new QVButton(l10n.common_retry(), QVButtonVariant::primary, QVButtonSize::medium,
                           [this] { retry(); });
    m_retry->setIcon(QVIconId::refresh);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    followLanguage(m_retry, &QVButton::setLabel, &AppLocalizations::common_retry);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    QWidget* page = centred(box);
    page->setObjectName(QStringLiteral("nodejsError"));
    return page;
}

QWidget* NodeJsDashboard::buildNotAvailableView()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setSpacing(12);
    auto* circle = new BorderedBox(colorRole(&QVColorsExtension::borderColor), false);
    circle->setFixedSize(80, 80);
    auto* circleRow = new QVBoxLayout(circle);
    circleRow->addWidget(new QVGlyph(QVIconId::codeOff, 40, colorRole(&QVColorsExtension::textTertiaryColor)),
                         0, Qt::AlignCenter);
    column->addWidget(circle, 0, Qt::AlignHCenter);
    auto* title = new QVText(l10n.nodejs_notAvailable(), QVTypography::titleLarge(),
                             colorRole(&QVColorsExtension::textPrimaryColor));
    title->setAlignment(Qt::AlignCenter);
    followLanguage(title, &QVText::setText, &AppLocalizations::nodejs_notAvailable);
    column->addWidget(title);
    auto* text = new QVText(l10n.nodejs_notAvailableDesc(), QVTypography::bodyMedium(),
                            colorRole(&QVColorsExtension::textSecondaryColor));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    followLanguage(text, &QVText::setText, &AppLocalizations::nodejs_notAvailableDesc);
    column->addWidget(text);
    QWidget* page = centred(box);
    page->setObjectName(QStringLiteral("nodejsNotAvailable"));
    return page;
}

// Builds the badges, the heading with its pill and start buttons, and a second stack for the
// states of the process list. That stack is separate from the outer one, so a failed listing
// replaces the list alone and leaves the badges and the start button in place.
QWidget* NodeJsDashboard::buildContent()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    m_contentColumn = column;
    // Starts with default capabilities as a placeholder. applyCapabilities() sets the detected
    // ones before it shows this page.
    m_badges = new CapabilitiesBadges(NodeCapabilities{});
    column->addWidget(m_badges);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* title = new QVText(l10n.nodejs_runningProcesses(), QVTypography::titleMedium(),
                             colorRole(&QVColorsExtension::textPrimaryColor));
    title->setObjectName(QStringLiteral("runningProcessesTitle"));
    followLanguage(title, &QVText::setText, &AppLocalizations::nodejs_runningProcesses);
    heading->addWidget(title);
    m_pillText = new QVText({}, QVTypography::labelSmall(), colorRole(&QVColorsExtension::accentColor));
    m_pill = new Pill(m_pillText);
    m_pill->setObjectName(QStringLiteral("onlinePill"));
    heading->addWidget(m_pill);
    heading->addStretch(1);
    // One action for both start buttons; each button keeps its own copy of the lambda.
    const auto start = [this] {
        runDetached(startProcess(), qvNodeJs(), QStringLiteral("Starting a process"));
    };
    m_start = new QVButton(l10n.nodejs_startProcess(), QVButtonVariant::primary, QVButtonSize::small, start);
    m_start->setIcon(QVIconId::play);
    m_start->setObjectName(QStringLiteral("startProcessButton"));
    followLanguage(m_start, &QVButton::setLabel, &AppLocalizations::nodejs_startProcess);
    heading->addWidget(m_start);
    auto* headingBlock = new QVBoxLayout;
    headingBlock->setSpacing(12);
    headingBlock->addLayout(heading);
    // Compact: the same action full width and a finger high, under the heading.
    m_pageStart =
        new QVButton(l10n.nodejs_startProcess(), QVButtonVariant::primary, QVButtonSize::medium, start);
    m_pageStart->setIcon(QVIconId::play);
    m_pageStart->setObjectName(QStringLiteral("pageStartProcessButton"));
    followLanguage(m_pageStart, &QVButton::setLabel, &AppLocalizations::nodejs_startProcess);
    m_pageStart->setFullWidth(true);
    m_pageStart->setFixedHeight(48);
    headingBlock->addWidget(m_pageStart);
    column->addLayout(headingBlock);

    auto* section = new QWidget;
    m_sectionStack = new QStackedLayout(section);
    m_sectionLoading = spinnerPage(24);
    m_sectionStack->addWidget(m_sectionLoading);

    auto* failed = new BorderedBox(colorRole(&QVColorsExtension::errorColor), true);
    failed->setObjectName(QStringLiteral("processesFailed"));
    auto* failedRow = new QHBoxLayout(failed);
    failedRow->setContentsMargins(16, 16, 16, 16);
    failedRow->addWidget(new QVGlyph(QVIconId::warningAmber, 20, colorRole(&QVColorsExtension::errorColor)),
                         0, Qt::AlignTop);
    m_failedText = new QVText({}, QVTypography::bodyMedium(), colorRole(&QVColorsExtension::errorColor));
    m_failedText->setWordWrap(true);
    failedRow->addWidget(m_failedText, 1);
    m_failedBox = failed;
    m_sectionStack->addWidget(m_failedBox);

    auto* empty = new BorderedBox(colorRole(&QVColorsExtension::borderColor), false);
    empty->setObjectName(QStringLiteral("processesEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(24, 32, 24, 32);
    emptyColumn->setSpacing(8);
    emptyColumn->addWidget(new QVGlyph(QVIconId::inbox, 40, colorRole(&QVColorsExtension::textTertiaryColor)),
                           0, Qt::AlignHCenter);
    auto* none = new QVText(l10n.nodejs_noProcesses(), QVTypography::titleSmall(),
                            colorRole(&QVColorsExtension::textSecondaryColor));
    none->setAlignment(Qt::AlignCenter);
    // Long translations wrap rather than widen a phone-sized page; the
    // height follows the lines (a fixed height would keep one).
    none->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    none->setWordWrap(true);
    followLanguage(none, &QVText::setText, &AppLocalizations::nodejs_noProcesses);
    emptyColumn->addWidget(none);
    auto* hint = new QVText(l10n.nodejs_noProcessesHint(), QVTypography::bodySmall(),
                            colorRole(&QVColorsExtension::textTertiaryColor));
    hint->setAlignment(Qt::AlignCenter);
    hint->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    hint->setWordWrap(true);
    followLanguage(hint, &QVText::setText, &AppLocalizations::nodejs_noProcessesHint);
    emptyColumn->addWidget(hint);
    m_emptyBox = empty;
    m_sectionStack->addWidget(m_emptyBox);

    m_cardsPage = new QWidget;
    m_cardsColumn = new QVBoxLayout(m_cardsPage);
    m_cardsColumn->setContentsMargins(0, 0, 0, 0);
    m_cardsColumn->setSpacing(12);
    m_sectionStack->addWidget(m_cardsPage);
    column->addWidget(section);
    // Takes up the spare height when the content is shorter than the view, so the section stays at
    // the top instead of being spread out.
    column->addStretch(1);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("nodejsContent"));
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->addWidget(qvScrollArea(content, page));
    return page;
}

// The answer of dashboardBody() is kept in m_body because the language follower asks later which
// page is up. Labels and badges are set before the page is made current, so a page doesn't appear
// with its previous contents.
void NodeJsDashboard::applyCapabilities()
{
    const auto& state = m_capabilities->state();
    m_body = dashboardBody(state);
    using K = DashboardBody::Kind;
    switch (m_body.kind) {
    case K::loading:
        m_bodyStack->setCurrentWidget(m_loadingPage);
        break;
    case K::error:
        // Detection errors may quote the server.
        m_errorText->setText(m_body.errorText.isEmpty() ? AppLocalizations::of(this).nodejs_failedToDetect()
                                                        : visibleText(m_body.errorText));
        m_bodyStack->setCurrentWidget(m_errorPage);
        break;
    case K::notAvailable:
        m_bodyStack->setCurrentWidget(m_notAvailablePage);
        break;
    case K::content:
        // The value is dereferenced unchecked. This relies on dashboardBody() answering content
        // just for a state that holds a value; a change to that rule has to keep this in mind.
        m_badges->setCapabilities(*state.valueOrNull());
        m_bodyStack->setCurrentWidget(m_contentPage);
        break;
    }
}

// Loading and failed leave the cards alone: they stay in their hidden page and are matched again
// when the next list arrives. A manual refresh therefore doesn't throw the cards away, while an
// empty list does.
void NodeJsDashboard::applyProcesses()
{
    const auto& state = m_processes->state();
    m_section = processSection(state);
    // Set ahead of the switch so that it holds for whichever kind follows. An absent count hides
    // the pill; a count of 0, if given, would still be shown as a number.
    m_pill->setVisible(m_section.onlineCount.has_value());
    if (m_section.onlineCount)
        m_pillText->setText(QString::number(*m_section.onlineCount));
    using K = ProcessSection::Kind;
    switch (m_section.kind) {
    case K::loading:
        m_sectionStack->setCurrentWidget(m_sectionLoading);
        return;
    case K::failed:
        m_failedText->setText(
            AppLocalizations::of(this).nodejs_failedToLoad(visibleText(m_section.errorText)));
        m_sectionStack->setCurrentWidget(m_failedBox);
        return;
    case K::empty:
        rebuildCards({});
        m_sectionStack->setCurrentWidget(m_emptyBox);
        return;
    case K::list:
        // As with the badges, the list kind has to imply a value in the state.
        rebuildCards(*state.valueOrNull());
        m_sectionStack->setCurrentWidget(m_cardsPage);
        return;
    }
}

void NodeJsDashboard::rebuildCards(const QList<ProcessInfo>& list)
{
    // The 5-second refresh mostly brings the same processes with new figures:
    // their cards are updated in place, so nothing under the pointer moves
    // and only processes that came up get a card built. A PM2 app is the same
    // app across a restart (new pid, same id and name): its card, and a menu
    // the user has open on it, stay.
    const auto sameProcess = [](const ProcessInfo& a, const ProcessInfo& b) {
        // One PM2 id is enough to compare by id and name, so a PM2 entry doesn't match a plain
        // process that happens to have its pid. App 3 named "api" going from pid 100 to pid 250
        // keeps its card; a plain process making the same move gets a new one.
        if (a.pm2Id || b.pm2Id)
            return a.pm2Id == b.pm2Id && a.pm2Name == b.pm2Name;
        return a.pid == b.pid && a.pm2Name == b.pm2Name;
    };
    // A working copy: cards are taken out of it as they are matched, and what remains at the end
    // has no process any more. Taking them out also keeps two equal entries from sharing one card.
    // With cards A, B, C and the list C, A, D, the cards C and A are reused, D is built and B is
    // left over.
    QList<ProcessCard*> old = m_cards;
    QList<ProcessCard*> shown;
    shown.reserve(list.size());
    for (const ProcessInfo& process : list) {
        ProcessCard* card = nullptr;
        for (qsizetype i = 0; i < old.size(); ++i) {
            if (sameProcess(old.at(i)->process(), process)) {
                card = old.takeAt(i);
                break;
            }
        }
        if (card)
            card->setProcess(process);
        else
            card = makeCard(process);
        shown << card;
    }
    // Deleting a card also takes it out of the layout. m_cards still points at the deleted ones
    // until it is replaced below, so nothing in between may read it.
    qDeleteAll(old);
    // Taken out and added again, the cards end up in the order of the new list. Removing a widget
    // from a layout neither hides nor reparents it, so a reused card stays on screen meanwhile.
    // For a card just built the removal finds nothing and does no harm.
    for (ProcessCard* card : shown)
        m_cardsColumn->removeWidget(card);
    for (ProcessCard* card : shown)
        m_cardsColumn->addWidget(card);
    m_cards = shown;
}

// The card passes the process to the action when it is used, so the lambdas don't hold the one
// known at building time. They hold a QPointer to the dashboard and do nothing once it is gone.
ProcessCard* NodeJsDashboard::makeCard(const ProcessInfo& process)
{
    QPointer<NodeJsDashboard> self(this);
    ProcessCard::Actions actions;
    actions.viewLogs = [self](const ProcessInfo& p) {
        if (self)
            runDetached(self->showLogs(p), qvNodeJs(), QStringLiteral("Showing the logs"));
    };
    // Without an offer the restart action stays empty in the struct handed to the card.
    if (offersRestart(process)) {
        actions.restart = [self](const ProcessInfo& p) {
            if (self)
                runDetached(self->restartProcess(p), qvNodeJs(), QStringLiteral("Restarting a process"));
        };
    }
    actions.stop = [self](const ProcessInfo& p) {
        if (self)
            runDetached(self->stopProcess(p), qvNodeJs(), QStringLiteral("Stopping a process"));
    };
    return new ProcessCard(process, std::move(actions));
}

// Reads the label whether or not the error page is up: empty before the first detection error, and
// the last message after one.
QString NodeJsDashboard::errorMessage() const
{
    return m_errorText->text();
}

QString NodeJsDashboard::onlinePill() const
{
    // isHidden() tells whether the pill itself was hidden. isVisible() would also be false while
    // the window or an outer page isn't showing, and a valid count would read as empty.
    return m_pill->isHidden() ? QString() : m_pillText->text();
}

QString NodeJsDashboard::sectionMessage() const
{
    switch (m_section.kind) {
    case ProcessSection::Kind::failed:
        return m_failedText->text();
    case ProcessSection::Kind::empty:
        return AppLocalizations::of(this).nodejs_noProcesses();
    default:
        return {};
    }
}

void NodeJsDashboard::refreshAll()
{
    // Both back to loading at once; their failures show in their states.
    runDetached(m_capabilities->refresh(), qvNodeJs(), QStringLiteral("Reading the capabilities"));
    runDetached(m_processes->forceRefresh(), qvNodeJs(), QStringLiteral("Listing the processes"));
}

// Asks for the detection alone, unlike refreshAll(), which lists the processes as well.
void NodeJsDashboard::retry()
{
    runDetached(m_capabilities->refresh(), qvNodeJs(), QStringLiteral("Reading the capabilities"));
}

// Returns at once when the caller supplied no form.
QCoro::Task<void> NodeJsDashboard::startProcess()
{
    if (!m_options.startProcess)
        co_return;
    const auto& caps = m_capabilities->state().valueOrNull();
    // While the detection is running or has failed without a value, PM2 counts as not available.
    const bool pm2Available = caps && caps->pm2Available;
    QPointer<NodeJsDashboard> self(this);
    // The form reloads the list itself once it has started a process.
    QCoro::Task<std::optional<bool>> form = m_options.startProcess(this, pm2Available);
    const std::optional<bool> started = co_await std::move(form);
    // Both an empty answer and false end here without a message. The pointer is tested first
    // because the dashboard may have been destroyed while the form was open; from here on it is
    // reached through self.
    if (!self || started != true)
        co_return;
    self->showBar(AppLocalizations::of(self).nodejs_startedSuccess(), 2000, false);
}

// The process is taken by value, so the coroutine owns its copy even if a refresh updates or
// deletes the card while the viewer is open. Nothing of the dashboard is touched after the wait,
// so no QPointer is needed.
QCoro::Task<void> NodeJsDashboard::showLogs(ProcessInfo process)
{
    if (!m_options.openLogs)
        co_return;
    QCoro::Task<void> viewer = m_options.openLogs(this, std::move(process));
    co_await std::move(viewer);
}

// Runs without a question first, unlike stopProcess(). The name for the message is taken before
// the wait, from the process as it was when the user chose it.
QCoro::Task<void> NodeJsDashboard::restartProcess(ProcessInfo process)
{
    QPointer<NodeJsDashboard> self(this);
    const QString name = visibleText(process.displayName());
    const ProcessActionsSource actionsOf = m_actions;
    std::exception_ptr failure;
    try {
        // Inside the try, so a failure to get the actions is reported the same way as a failed
        // command. The shared pointer keeps the actions alive until the command has ended.
        const std::shared_ptr<ProcessActions> actions = processActionsFrom(actionsOf);
        QCoro::Task<void> call =
            actions->restartProcess(process.pid, process.pm2Name, m_serverId, process.pm2Id);
        co_await std::move(call);
    } catch (...) {
        // The exception is just stored here, so one check of self and one place for messages serve
        // both outcomes. If the dashboard is gone, the result is dropped silently.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Looked up after the wait, so the message uses the language in force now.
    const AppLocalizations& l10n = AppLocalizations::of(self);
    // A failure stays for 4 seconds instead of 2, since it carries a reason to read.
    if (failure)
        self->showBar(l10n.nodejs_restartFailed(visibleText(failureText(l10n, failure))), 4000, true);
    else
        self->showBar(l10n.nodejs_restarting(name), 2000, false);
}

// Waits twice, for the answer and for the command, and the dashboard may vanish during either, so
// self is checked after both.
QCoro::Task<void> NodeJsDashboard::stopProcess(ProcessInfo process)
{
    QPointer<NodeJsDashboard> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString name = visibleText(process.displayName());
    // Named values: GCC 12 may destroy temporaries inside a co_await twice.
    const QString message = l10n.nodejs_stopProcess_message(name);
    const QString title = l10n.nodejs_stopProcess_title();
    const QString label = l10n.nodejs_stop();
    QCoro::Task<bool> asked = m_options.confirm(this, message, title, label);
    const bool confirmed = co_await std::move(asked);
    // Declining ends here, before the actions are even asked for, and shows no message.
    if (!self || !confirmed)
        co_return;
    // Copied into locals before the second wait, so the call works on values the coroutine owns
    // and not on members of a dashboard that may go away.
    const ProcessActionsSource actionsOf = self->m_actions;
    const QString serverId = self->m_serverId;
    std::exception_ptr failure;
    try {
        const std::shared_ptr<ProcessActions> actions = processActionsFrom(actionsOf);
        QCoro::Task<void> call = actions->stopProcess(process.pid, process.pm2Name, serverId, process.pm2Id);
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Fetched again instead of reusing l10n from before the dialog, because the language may have
    // changed during the two waits.
    const AppLocalizations& texts = AppLocalizations::of(self);
    if (failure)
        self->showBar(texts.nodejs_stopFailed(visibleText(failureText(texts, failure))), 4000, true);
    else
        self->showBar(texts.nodejs_stopped(name), 2000, false);
}

// Without a snack bar host around the dashboard the message is dropped. The duration is in
// milliseconds, and the background is set for failures alone, so other messages keep the bar's
// default.
void NodeJsDashboard::showBar(const QString& message, int ms, bool failure)
{
    SnackBarHost* bars = SnackBarHost::of(this);
    if (!bars)
        return;
    SnackBar bar;
    bar.message = message;
    bar.duration = std::chrono::milliseconds(ms);
    // Failures of the Node.js tools show on red.
    if (failure)
        bar.background = QVColorsExtension::of(this).errorColor();
    bars->showSnackBar(std::move(bar));
}

} // namespace quorvanth
