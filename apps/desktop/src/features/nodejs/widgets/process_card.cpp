/*
 * Draws one Node.js process as a card: status, name, process id, script, metric chips and the
 * controls that act on it. The card keeps a ProcessInfo; setProcess() stores a changed one and
 * apply() pushes it into child widgets that are built once, apart from the restarts chip, which
 * comes and goes. A size class watcher drives setCompact(), and applyLayout() then swaps the row
 * of buttons for a menu and gives the script more lines. Buttons and menu entries both go through
 * run(), which hands the stored process to the caller's callback. The script is wrapped and cut by
 * a local widget that caches its lines by width.
 */
#include "features/nodejs/widgets/process_card.h"

#include "core/layout/size_class_watcher.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_typography.h"
#include "core/utils/visible_text.h"
#include "features/nodejs/widgets/flow_row.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/language_follower.h"
#include "shared/widgets/qv_card.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvanth {

namespace {

// Plain text cut after `maxLines` lines, the last one ending in an ellipsis.
class ClampedText : public QWidget
{
public:
    ClampedText(int maxLines, QVTextStyle style, QWidget* parent = nullptr)
        : QWidget(parent), m_maxLines(maxLines), m_style(std::move(style))
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The cached lines depend on the limit as well as the width, so they are dropped here, and the
    // layout is told because the height may change too.
    void setMaxLines(int maxLines)
    {
        if (maxLines == m_maxLines)
            return;
        m_maxLines = maxLines;
        m_lines.clear();
        updateGeometry();
        update();
    }
    int maxLines() const { return m_maxLines; }
    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        m_lines.clear();
        updateGeometry();
        update();
    }
    const QString& text() const { return m_text; }
    // The lines drawn at the current width.
    QStringList shownLines() const { return lines(width()); }
    bool hasHeightForWidth() const override { return true; }
    // The height follows from the lines really laid out: a script that fits on one line takes one
    // line height, even with a limit of 2 or 4, and an empty text takes none.
    int heightForWidth(int width) const override { return int(lines(width).size()) * m_style.lineHeight(); }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    // The zero minimum width lets a card shrink below the length of its script; the text is then
    // wrapped or cut instead of holding the card wide.
    QSize minimumSizeHint() const override { return {0, m_style.lineHeight()}; }

protected:
    void changeEvent(QEvent* event) override
    {
        // A new font or style can change glyph widths, so line breaks measured earlier no longer
        // hold.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_lines.clear();
        QWidget::changeEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(m_style.font());
        p.setPen(QVColorsExtension::of(this).textTertiaryColor());
        int y = 0;
        for (const QString& line : lines(width())) {
            p.drawText(QRect(0, y, width(), m_style.lineHeight()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += m_style.lineHeight();
        }
    }

private:
    // Layouts ask for the height at the same few widths many times per pass;
    // shaping a long command line each time made every refresh stall.
    const QStringList& lines(int width) const
    {
        // The returned reference points into the cache and is good only until the next call that
        // adds a width or clears it. A caller that keeps the lines needs a copy, as shownLines()
        // makes.
        auto it = m_lines.find(width);
        if (it == m_lines.end()) {
            // Dragging a window edge asks for a new width at each step. Emptying the cache before
            // a ninth entry keeps it small, at the price of laying out again the few widths still
            // in use.
            if (m_lines.size() >= 8)
                m_lines.clear();
            it = m_lines.insert(width, layoutLines(width));
        }
        return *it;
    }
    QStringList layoutLines(int width) const
    {
        QStringList out;
        if (m_text.isEmpty() || width <= 0)
            return out;
        // Every glyph that can show is at least a pixel wide: what lies past
        // that many characters never reaches the lines shown, and a long
        // command line is not shaped whole for nothing.
        const QString text = m_text.left(qsizetype(m_maxLines) * width + 1);
        // With 2 lines at a width of 200, 401 characters are kept. `cut` remembers that more text
        // followed, so the last line gets its ellipsis even if the kept part would fit.
        const bool cut = text.size() < m_text.size();
        QTextLayout layout(text, m_style.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Lines before the last allowed one wrap at the widget's width. With a limit of 2 the
            // first line comes through here and the second goes on below; with a limit of 1 the
            // first line goes straight below.
            if (out.size() < m_maxLines - 1) {
                line.setLineWidth(width);
                out << text.mid(line.textStart(), line.textLength());
                continue;
            }
            // The rest of the text on one line, ending in an ellipsis where it
            // is too wide, cut on the glyphs shaped here: eliding it apart
            // shaped it a second time, at every width a new card is asked for.
            line.setLineWidth(kUnboundedWidth);
            // A line of unbounded width can still stop early at a line separator inside the text.
            // Comparing its end with the text's end catches that, so dropped text is marked by an
            // ellipsis even where the width would do.
            const bool whole = !cut && line.textStart() + line.textLength() == text.size();
            if (whole && line.naturalTextWidth() <= width) {
                out << text.mid(line.textStart(), line.textLength());
                break;
            }
            const QString ellipsis(QChar(0x2026));
            const qreal room = width - QFontMetricsF(m_style.font()).horizontalAdvance(ellipsis);
            // xToCursor() answers with a position in the whole text, hence the subtraction of the
            // line's start below. CursorOnCharacter names the character lying under `room`, and as
            // `end` is exclusive that character is left out, which leaves space for the ellipsis.
            // If not even the ellipsis fits, `end` is the line's start and the ellipsis stands
            // alone.
            const int end = room > 0 ? line.xToCursor(room, QTextLine::CursorOnCharacter) : line.textStart();
            out << text.mid(line.textStart(), std::max(0, end - line.textStart())) + ellipsis;
            break;
        }
        layout.endLayout();
        return out;
    }

    // Wider than any line of text shown: the last line takes all the rest.
    static constexpr qreal kUnboundedWidth = 1e7;
    int m_maxLines;
    QVTextStyle m_style;
    QString m_text;
    // Lines by width: nested layouts ask at a few widths in turn.
    mutable QHash<int, QStringList> m_lines;
};

// "PM2" in the accent blue on a light tint of it.
class Pm2Tag : public QWidget
{
public:
    using QWidget::QWidget;
    QSize sizeHint() const override
    {
        const QFontMetrics fm(QVTypography::labelSmall().font());
        // Leaves 6 pixels at each side of the text and 2 above and below, since the text is drawn
        // centred in the whole rectangle.
        return {fm.horizontalAdvance(QStringLiteral("PM2")) + 12, fm.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QColor accent = QVColorsExtension::of(this).accentColor();
        QColor tint = accent;
        tint.setAlphaF(0.15);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(shape, tint);
        p.setFont(QVTypography::labelSmall().font());
        p.setPen(accent);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("PM2"));
    }
};

} // namespace

ProcessStatusDot::ProcessStatusDot(ProcessStatus status, QWidget* parent) : QWidget(parent), m_status(status)
{
    // Room for the glow's radius of 8; the dot itself has a radius of 4 and keeps its place
    // whether or not it glows.
    setFixedSize(16, 16);
}

void ProcessStatusDot::setStatus(ProcessStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    update();
}

// Both passing states, launching and stopping, leave the switch and share the warning colour.
// There is no default label, so a compiler that checks switches can report a status added later;
// until it gets a case, it would show as a warning.
QColor ProcessStatusDot::colorOf(ProcessStatus status, const QVColorsExtension& colors)
{
    switch (status) {
    case ProcessStatus::online:
        return colors.successColor();
    case ProcessStatus::stopped:
        return colors.textTertiaryColor();
    case ProcessStatus::errored:
        return colors.errorColor();
    case ProcessStatus::launching:
    case ProcessStatus::stopping:
        break;
    }
    return colors.warningColor();
}

QColor ProcessStatusDot::color() const
{
    return colorOf(m_status, QVColorsExtension::of(this));
}

void ProcessStatusDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = color();
    const QPointF centre = QRectF(rect()).center();
    if (glows()) {
        QRadialGradient glow(centre, 8);
        QColor inner = c;
        inner.setAlphaF(0.5);
        QColor outer = c;
        outer.setAlphaF(0);
        // The fade begins at 0.4 of the radius, 3.2 pixels from the centre. That lies under the
        // solid dot of radius 4 drawn afterwards, so no gap shows between dot and glow. The outer
        // stop is the same colour at zero alpha, which fades the glow without shifting its hue.
        glow.setColorAt(0.4, inner);
        glow.setColorAt(1, outer);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, 8, 8);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(centre, 4, 4);
}

// `label` appears only as the tooltip; the chip draws just the icon and the value. The fixed size
// policy holds the chip to its sizeHint(), so its width follows the value.
ProcessMetricChip::ProcessMetricChip(QVIconId icon, const QString& label, const QString& value,
                                     bool highlighted, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_value(value), m_highlighted(highlighted)
{
    setToolTip(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProcessMetricChip::setValue(const QString& value, bool highlighted)
{
    if (value == m_value && highlighted == m_highlighted)
        return;
    m_value = value;
    m_highlighted = highlighted;
    // A new value can be wider or narrower, and the fixed policy makes the layout rely on the size
    // hint, so it has to ask for it again.
    updateGeometry();
    update();
}

QColor ProcessMetricChip::foreground() const
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    return m_highlighted ? colors.warningColor() : colors.textSecondaryColor();
}

QSize ProcessMetricChip::sizeHint() const
{
    const QFontMetrics fm(QVTypography::labelSmall().font());
    // Padding 8, icon 14, gap 4, the value, padding 8: a value 40 pixels wide makes a chip of 74.
    // The first three add up to the 26 where paintEvent() starts the text, so the two must change
    // together.
    return {8 + 14 + 4 + fm.horizontalAdvance(m_value) + 8, 24};
}

void ProcessMetricChip::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A radius of half the height rounds the ends fully into a pill.
    shape.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(shape, colors.surfaceOverlayColor());
    const QColor fg = foreground();
    QVIcons::paint(p, QRectF(8, 5, 14, 14), m_icon, 14, fg);
    p.setFont(QVTypography::labelSmall().font());
    p.setPen(fg);
    p.drawText(QRect(26, 0, width() - 26, height()), Qt::AlignLeft | Qt::AlignVCenter, m_value);
}

// Builds the widgets with empty texts first, then lets apply() fill them and applyLayout() choose
// which controls show. Both reach into nearly all the children, so they can only run once these
// exist.
ProcessCard::ProcessCard(ProcessInfo process, Actions actions, QWidget* parent)
    : QWidget(parent), m_process(std::move(process)), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("processCard"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 12, 14);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    m_dot = new ProcessStatusDot(m_process.status);
    top->addWidget(m_dot, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    m_name = new QVText({}, QVTypography::titleSmall(), colorRole(&QVColorsExtension::textPrimaryColor));
    m_name->setElide(true);
    m_name->setObjectName(QStringLiteral("processName"));
    nameRow->addWidget(m_name, 1);
    m_pm2Tag = new Pm2Tag;
    m_pm2Tag->setObjectName(QStringLiteral("pm2Tag"));
    nameRow->addWidget(m_pm2Tag);
    names->addLayout(nameRow);
    m_pid = new QVText({}, QVTypography::bodySmall(), colorRole(&QVColorsExtension::textTertiaryColor));
    // Reads m_process when it runs, so a language change rewrites the line with the present
    // process id, not the one the card was made with.
    followLanguage<QVText>(m_pid, [this](QVText* pid, const AppLocalizations& l10n) {
        pid->setText(l10n.nodejs_pid(m_process.pid));
    });
    names->addWidget(m_pid);
    top->addLayout(names, 1);

    m_viewLogs = new QVIconButton(
        QVIconId::article, [this] { run(m_actions.viewLogs); }, l10n.nodejs_viewLogs(), QVButtonSize::small,
        QVButtonVariant::ghost);
    m_viewLogs->setObjectName(QStringLiteral("viewLogsButton"));
    followLanguageTip(m_viewLogs, &AppLocalizations::nodejs_viewLogs);
    top->addWidget(m_viewLogs);
    // Restart is optional: without a callback no button is made here and createActionsMenu() adds
    // no entry, which is why applyLayout() tests m_restart first.
    if (m_actions.restart) {
        m_restart = new QVIconButton(
            QVIconId::refresh, [this] { run(m_actions.restart); }, l10n.nodejs_restart(), QVButtonSize::small,
            QVButtonVariant::ghost);
        m_restart->setObjectName(QStringLiteral("restartButton"));
        followLanguageTip(m_restart, &AppLocalizations::nodejs_restart);
        top->addWidget(m_restart);
    }
    m_stop = new QVIconButton(
        QVIconId::stop, [this] { run(m_actions.stop); }, l10n.nodejs_stop(), QVButtonSize::small,
        QVButtonVariant::ghost);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    followLanguageTip(m_stop, &AppLocalizations::nodejs_stop);
    top->addWidget(m_stop);
    m_menuButton = new QVIconButton(
        QVIconId::moreVert,
        [this] {
            // Made anew at each press, so its texts and icon colours match the current language
            // and theme. popup() returns at once, and the menu opens at the button's lower left
            // corner.
            QMenu* menu = createActionsMenu();
            menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
        },
        l10n.nodejs_actions(), QVButtonSize::medium, QVButtonVariant::ghost);
    m_menuButton->setObjectName(QStringLiteral("processActionsButton"));
    followLanguageTip(m_menuButton, &AppLocalizations::nodejs_actions);
    top->addWidget(m_menuButton);
    column->addLayout(top);

    // ClampedText is local to this file, so m_script holds it as a more general widget. The
    // static_casts further down rely on nothing else ever being stored there.
    auto* script = new ClampedText(2, QVTypography::bodySmall());
    script->setObjectName(QStringLiteral("processScript"));
    m_script = script;
    column->addWidget(m_script);

    m_chipsRow = new FlowRow(8);
    m_cpu = new ProcessMetricChip(QVIconId::memory, QStringLiteral("CPU"), {}, false);
    m_memory = new ProcessMetricChip(QVIconId::storage, QStringLiteral("MEM"), {}, false);
    m_uptime = new ProcessMetricChip(QVIconId::timer, l10n.nodejs_uptime(), {}, false);
    followLanguageTip(m_uptime, &AppLocalizations::nodejs_uptime);
    for (ProcessMetricChip* chip : {m_cpu, m_memory, m_uptime})
        m_chipsRow->addWidget(chip);
    column->addLayout(m_chipsRow);
    apply();
    // Called directly because setCompact() returns early when the value is unchanged; a card that
    // starts and stays in one form would otherwise never get its buttons and menu sorted out.
    applyLayout();
    // Cards are made before they are shown: the watcher finds the window later.
    auto* watcher = new SizeClassWatcher(this, m_compact);
    connect(watcher, &SizeClassWatcher::compactChanged, this, &ProcessCard::setCompact);
    // The signal reports only what happens after the connection, so the state the watcher already
    // knows is taken over here.
    setCompact(watcher->isCompact());
}

void ProcessCard::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    applyLayout();
}

// Exactly one set of controls shows: the separate buttons on a wide window, the menu button on a
// compact one. The compact form also allows the script 4 lines instead of 2 and lets the chips
// wrap.
void ProcessCard::applyLayout()
{
    m_viewLogs->setVisible(!m_compact);
    if (m_restart)
        m_restart->setVisible(!m_compact);
    m_stop->setVisible(!m_compact);
    m_menuButton->setVisible(m_compact);
    static_cast<ClampedText*>(m_script)->setMaxLines(m_compact ? 4 : 2);
    m_chipsRow->setWrapping(m_compact);
}

QMenu* ProcessCard::createActionsMenu()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor color = QVColorsExtension::of(this).textSecondaryColor();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("processActionsMenu"));
    // The card is the menu's parent, so without this each opening would leave one more hidden menu
    // behind until the card itself goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QVIcons::icon(QVIconId::article, 18, color), l10n.nodejs_viewLogs(), this,
                    [this] { run(m_actions.viewLogs); });
    if (m_actions.restart)
        menu->addAction(QVIcons::icon(QVIconId::refresh, 18, color), l10n.nodejs_restart(), this,
                        [this] { run(m_actions.restart); });
    menu->addAction(QVIcons::icon(QVIconId::stop, 18, color), l10n.nodejs_stop(), this,
                    [this] { run(m_actions.stop); });
    return menu;
}

int ProcessCard::scriptMaxLines() const
{
    return static_cast<ClampedText*>(m_script)->maxLines();
}

int ProcessCard::metricLines() const
{
    return m_chipsRow->lineCount();
}

void ProcessCard::setProcess(ProcessInfo process)
{
    // A refresh that brings the same data stops here and touches no widget.
    if (process == m_process)
        return;
    m_process = std::move(process);
    apply();
}

// Brings the children in line with m_process. It may run any number of times: the dot, the script
// and the chips skip values they already have, and the restarts chip is created or deleted as the
// count requires.
void ProcessCard::apply()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_dot->setStatus(m_process.status);
    // Names and command lines come from the server: nothing in them may
    // break a line or reorder what is shown around it.
    m_name->setText(visibleText(m_process.displayName()));
    // The namespace is spelled out because the member showsPm2Tag() would otherwise hide the free
    // function of the same name.
    m_pm2Tag->setVisible(quorvanth::showsPm2Tag(m_process));
    m_pid->setText(l10n.nodejs_pid(m_process.pid));
    static_cast<ClampedText*>(m_script)->setText(visibleText(m_process.script));
    m_cpu->setValue(m_process.cpuDisplay(), false);
    m_memory->setValue(m_process.memoryDisplay(), false);
    m_uptime->setValue(m_process.uptimeDisplay(), false);

    const RestartsChip chip = quorvanth::restartsChip(m_process.restarts);
    if (chip == RestartsChip::hidden) {
        // Deleting the chip also takes it out of the layout. The pointer must be cleared, since
        // metricChips() and the next apply() use it to tell whether the chip exists; deleting a
        // null pointer does nothing.
        delete m_restarts;
        m_restarts = nullptr;
        return;
    }
    // The count is optional, and a missing one would read as 0.
    const QString count = QString::number(m_process.restarts.value_or(0));
    const bool highlighted = chip == RestartsChip::highlighted;
    if (!m_restarts) {
        m_restarts = new ProcessMetricChip(QVIconId::replay, l10n.nodejs_restarts(), count, highlighted);
        m_restarts->setObjectName(QStringLiteral("restartsChip"));
        followLanguageTip(m_restarts, &AppLocalizations::nodejs_restarts);
        // After Uptime; a flow row has no insert, so the chips go in again.
        while (QLayoutItem* item = m_chipsRow->takeAt(0))
            delete item;
        // Only the layout's items were deleted above. The chips are still children of the card, so
        // they can be added again in the wanted order, with the new one last.
        for (ProcessMetricChip* chip : {m_cpu, m_memory, m_uptime, m_restarts})
            m_chipsRow->addWidget(chip);
    }
    // Updates a chip left from an earlier call; for one just made, the values are equal and
    // nothing happens.
    m_restarts->setValue(count, highlighted);
}

// The callback gets the process as it stands at the click, not as it was when the button or menu
// was made. An empty callback is passed over, so a control without one does nothing.
void ProcessCard::run(const Action& action)
{
    if (action)
        action(m_process);
}

QString ProcessCard::shownName() const
{
    return m_name->text();
}

QString ProcessCard::shownPid() const
{
    return m_pid->text();
}

QString ProcessCard::shownScript() const
{
    return static_cast<ClampedText*>(m_script)->text();
}

QStringList ProcessCard::shownScriptLines() const
{
    return static_cast<ClampedText*>(m_script)->shownLines();
}

bool ProcessCard::showsPm2Tag() const
{
    // isHidden() reflects what apply() set on the tag itself. isVisible() would also be false
    // while the card or its window is not yet shown.
    return !m_pm2Tag->isHidden();
}

QList<ProcessMetricChip*> ProcessCard::metricChips() const
{
    QList<ProcessMetricChip*> chips{m_cpu, m_memory, m_uptime};
    if (m_restarts)
        chips << m_restarts;
    return chips;
}

void ProcessCard::paintEvent(QPaintEvent*)
{
    const QVCardDecoration look = qvCardDecoration(QVCardVariant::outlined, false, false, false,
                                                   QVColorsExtension::of(this).isDarkMode());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half of a border would fall outside the widget and be
    // clipped. A border 1 pixel wide moves the path in by 0.5 and stays whole.
    const qreal inset = look.borderWidth / 2.0;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), QVSpacing::borderRadiusMd,
                         QVSpacing::borderRadiusMd);
    p.fillPath(shape, look.background);
    // Needed because Qt draws a pen of width 0 as a one-pixel line, not as no line.
    if (look.borderWidth > 0) {
        p.setPen(QPen(look.borderColor, look.borderWidth));
        p.drawPath(shape);
    }
}

} // namespace quorvanth
