/*
 * Builds the form that starts a Node.js process on a server, gathers what was typed and runs the
 * matching start call. The widgets are made once in the constructor, and applyForm() then derives
 * texts, visibility and button states from the mode, the PM2 choice, the error and the running
 * flag, so a change to one of these is followed by a call to it. A press on Start goes through
 * form(), validation and selectStartCall() to runCall(), which awaits the server and either closes
 * the dialog or shows the failure. The framed dialog and the full-screen page are two sets of bars
 * around the same form. Since the dialog can go away while a call is awaited, runCall() checks
 * that it still exists before touching it.
 */
#include "features/nodejs/widgets/start_process_dialog.h"

#include "core/errors/exception_text.h"
#include "core/errors/failure_text.h"
#include "core/layout/adaptive_context.h"
#include "core/layout/overlay_host.h"
#include "core/layout/size_class_watcher.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_typography.h"
#include "core/utils/visible_text.h"
#include "features/nodejs/providers/node_js_providers.h"
#include "features/nodejs/widgets/node_dialog_parts.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/language_follower.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_page_bar.h"
#include "shared/widgets/qv_scroll_area.h"
#include "shared/widgets/qv_switch.h"
#include "shared/widgets/qv_text.h"
#include "shared/widgets/qv_text_field.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// The chips appear in this order. applyForm() walks the same list to set the checked chip, so a
// mode needs an entry here to get a chip and to have it kept up to date.
constexpr StartMode kModes[] = {StartMode::npmStart, StartMode::npmScript, StartMode::nodeScript};

// Takes the catalogue as a parameter so that it serves both the first build of a chip and each
// later change of language. The switch has no default, which lets a compiler warn when a mode is
// added without a label; the return after it covers a value outside the enumerators.
QString modeLabel(StartMode mode, const AppLocalizations& l10n)
{
    switch (mode) {
    case StartMode::npmStart:
        return l10n.nodejs_modeNpmStart();
    case StartMode::npmScript:
        return l10n.nodejs_modeNpmScript();
    case StartMode::nodeScript:
        return l10n.nodejs_modeNodeScript();
    }
    return {};
}

QString modeDescription(StartMode mode, const AppLocalizations& l10n)
{
    switch (mode) {
    case StartMode::npmStart:
        return l10n.nodejs_modeNpmStartDesc();
    case StartMode::npmScript:
        return l10n.nodejs_modeNpmScriptDesc();
    case StartMode::nodeScript:
        return l10n.nodejs_modeNodeScriptDesc();
    }
    return {};
}

// An untranslated suffix for the chip's object name, so the name stays the same in every language:
// npmScript gives "startMode_npmScript".
QString modeKey(StartMode mode)
{
    switch (mode) {
    case StartMode::npmStart:
        return QStringLiteral("npmStart");
    case StartMode::npmScript:
        return QStringLiteral("npmScript");
    case StartMode::nodeScript:
        return QStringLiteral("nodeScript");
    }
    return {};
}

// A choice chip: filled with the accent colour and labelled in white while
// selected, outlined otherwise.
class ModeChip : public QAbstractButton
{
public:
    // A checkable button toggles itself on a click, so a click on the chip already selected would
    // clear it. The click's handler ends in applyForm(), which sets the checked state of all the
    // chips again from the mode.
    ModeChip(const QString& label, QWidget* parent) : QAbstractButton(parent)
    {
        setText(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The text is drawn centred, so the extra 28 leaves 14 pixels on each side: a label 60 wide
    // gives a chip of 88 by 32. It must measure with the same font that paintEvent() draws with,
    // hence the shared chipFont().
    QSize sizeHint() const override { return {QFontMetrics(chipFont()).horizontalAdvance(text()) + 28, 32}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QVColorsExtension colors = QVColorsExtension::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so the inset of half a pixel puts a line one pixel wide on
        // whole pixels: a chip 88 wide is outlined from 0.5 to 87.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(isChecked() ? colors.accentColor() : colors.borderColor(), hasFocus() ? 2 : 1));
        p.setBrush(isChecked() ? colors.accentColor() : QColor(Qt::transparent));
        p.drawRoundedRect(box, QVSpacing::borderRadiusSm, QVSpacing::borderRadiusSm);
        p.setFont(chipFont());
        p.setPen(isChecked() ? QColor(Qt::white) : colors.textPrimaryColor());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    static QFont chipFont() { return QVTypography::labelLarge().font(); }
};

// A rounded box drawn behind its children: the PM2 panel and the error box.
class FramedBox : public QWidget
{
public:
    using Colors = std::function<std::pair<QColor, QColor>(const QVColorsExtension&)>; // border, fill
    // The callback is kept and runs at each paint, so whatever it captures must live as long as
    // the box. A change in captured state shows only after the next repaint.
    FramedBox(Colors colors, QWidget* parent) : QWidget(parent), m_colors(std::move(colors)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Colours are looked up at paint time instead of being stored, so a repaint is enough to
        // pick up another theme or a changed state.
        const auto [border, fill] = m_colors(QVColorsExtension::of(this));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), QVSpacing::borderRadiusMd,
                          QVSpacing::borderRadiusMd);
    }

private:
    Colors m_colors;
};

// Service text may hold the server's output: its lines stay lines, anything
// else that could hide or reorder what is shown is made visible.
QString shownReason(const QString& reason)
{
    // The split comes before visibleText() so that the line breaks never reach it and can be put
    // back unchanged by the join: "a\nb" is treated as "a" and "b" and comes out as two lines
    // again.
    QStringList lines = reason.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = visibleText(line);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// PM2 starts switched on wherever it is available. The order of the steps matters: applyForm()
// uses the chips, the fields and both start buttons without null checks, so form, footer and
// bottom bar must be built before it runs.
StartProcessDialog::StartProcessDialog(ProcessActionsSource actions, bool pm2Available, QString serverId,
                                       bool fullScreen, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)), m_pm2Available(pm2Available),
      m_serverId(std::move(serverId)), m_fullScreen(fullScreen), m_usePm2(pm2Available)
{
    setObjectName(QStringLiteral("startProcessDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pageBar = buildPageBar();
    column->addWidget(m_pageBar);
    m_header = buildHeader();
    column->addWidget(m_header);
    m_scroll = qvScrollArea(buildForm(), this);
    // The only stretch in the column: spare height goes to the form, and the bars keep their own.
    column->addWidget(m_scroll, 1);
    m_footer = buildFooter();
    column->addWidget(m_footer);
    m_bottomBar = buildBottomBar();
    column->addWidget(m_bottomBar);
    // Both layouts share the form's widgets, so what was typed survives a switch.
    auto* watcher = new SizeClassWatcher(this, m_fullScreen);
    connect(watcher, &SizeClassWatcher::compactChanged, this, &StartProcessDialog::setFullScreen);
    // The caller's value only seeds the watcher; from here on the watcher's reading decides, and
    // it is taken before the first applyLayout() so that the dialog does not start with the wrong
    // bars.
    m_fullScreen = watcher->isCompact();
    applyLayout();
    applyForm();
    // The texts that follow the form's state (mode, helpers, the start
    // buttons) are made again; the fixed ones follow on their own.
    new LanguageFollower(this, [this] { applyForm(); });
}

// Runs when the watcher reports a change of size class. An unchanged value returns early, which
// spares a needless re-layout; the form's state is untouched, so applyForm() is not needed.
void StartProcessDialog::setFullScreen(bool fullScreen)
{
    if (fullScreen == m_fullScreen)
        return;
    m_fullScreen = fullScreen;
    applyLayout();
}

// Shows exactly one pair of bars: page bar and bottom bar on a full-screen page, header and footer
// otherwise. sizeHint() and paintEvent() both read m_fullScreen, so a switch also needs the
// overlay to place the dialog again and a repaint.
void StartProcessDialog::applyLayout()
{
    m_pageBar->setVisible(m_fullScreen);
    m_bottomBar->setVisible(m_fullScreen);
    m_header->setVisible(!m_fullScreen);
    m_footer->setVisible(!m_fullScreen);
    OverlayHost::recentre(this);
    update();
}

StartProcessDialog::~StartProcessDialog() = default;

// Gives no value when there is no overlay to show the dialog in or when the overlay returns an
// invalid result. Otherwise the result is the flag the dialog was closed with: true from a
// finished start, false from cancel(). The context is used only before the co_await, so it need
// not outlive the dialog.
QCoro::Task<std::optional<bool>> StartProcessDialog::show(QWidget* context, ProcessActionsSource actions,
                                                          bool pm2Available, QString serverId)
{
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    if (!host)
        co_return std::nullopt;
    auto* dialog = new StartProcessDialog(std::move(actions), pm2Available, std::move(serverId),
                                          AdaptiveContext::isCompact(*context));
    const QVariant result = co_await host->show(dialog);
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toBool();
}

// The bar for the framed layout. Its close icon takes the same path as the Cancel buttons, so each
// of them ends with the same result.
QWidget* StartProcessDialog::buildHeader()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* title = new QVText(l10n.nodejs_startProcess(), QVTypography::titleMedium(), nodePrimaryText());
    title->setElide(true);
    followLanguage(title, &QVText::setText, &AppLocalizations::nodejs_startProcess);
    QVIconButton* close = newNodeHeaderButton(
        QVIconId::close, [this] { cancel(); }, l10n.common_close(), QStringLiteral("startProcessCloseIcon"),
        nullptr);
    followLanguageTip(close, &AppLocalizations::common_close);
    return newNodeDialogHeader(this, QVIconId::playCircle, title, {close});
}

// Hands back three things: the input and its helper line through the reference parameters, and the
// box around both as the return value. Callers hide the box, never the input alone, so that the
// helper line goes with it. Label and hint come as pointers to catalogue methods because they are
// read now and again on each change of language.
QWidget* StartProcessDialog::addField(QVTextField*& field, QVText*& helper, CatalogueText label,
                                      CatalogueText hint, QVIconId icon, QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QVTextField::Options options;
    options.label = (l10n.*label)();
    options.hint = (l10n.*hint)();
    options.prefixIcon = icon;
    // Paths, script names and process names have to reach the server exactly as typed, so the
    // keyboard must not correct or complete them.
    options.autocorrect = false;
    options.enableSuggestions = false;
    field = new QVTextField(options, box);
    followLanguage(field, &QVTextField::setLabel, label);
    followLanguage(field, &QVTextField::setHint, hint);
    column->addWidget(field);
    // Left empty here: callers with a fixed text set it right after, while the working directory's
    // text depends on the mode and comes from applyForm().
    helper = new QVText(QString(), QVTypography::bodySmall(), nodeSecondaryText(), box);
    helper->setWordWrap(true);
    column->addWidget(helper);
    return box;
}

// Creates the fields of all modes at once and leaves it to applyForm() to hide those that do not
// apply. Text typed in one mode is therefore still there after switching to another and back.
QWidget* StartProcessDialog::buildForm()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 4, 20, 12);
    column->setSpacing(16);

    auto* modes = new QWidget(form);
    auto* modeColumn = new QVBoxLayout(modes);
    modeColumn->setContentsMargins(0, 0, 0, 0);
    modeColumn->setSpacing(8);
    modeColumn->addWidget(followLanguage(
        new QVText(l10n.nodejs_startMode(), QVTypography::labelLarge(), nodePrimaryText(), modes),
        &QVText::setText, &AppLocalizations::nodejs_startMode));
    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    for (const StartMode mode : kModes) {
        auto* chip = new ModeChip(modeLabel(mode, l10n), modes);
        chip->setObjectName(QStringLiteral("startMode_") + modeKey(mode));
        followLanguage<ModeChip>(chip, [mode](ModeChip* c, const AppLocalizations& l) {
            c->setText(modeLabel(mode, l));
            c->updateGeometry();
        });
        // clicked is emitted for the user's clicks but not by setChecked(), so applyForm() can set
        // the chips without calling setMode() again.
        connect(chip, &QAbstractButton::clicked, this, [this, mode] { setMode(mode); });
        // The slot is the mode's numeric value, not its place in the row; applyForm() finds the
        // chip by the same cast.
        m_modeChips[static_cast<size_t>(mode)] = chip;
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    modeColumn->addLayout(chips);
    m_modeDescription = new QVText(QString(), QVTypography::bodySmall(), nodeSecondaryText(), modes);
    m_modeDescription->setObjectName(QStringLiteral("startModeDescription"));
    m_modeDescription->setWordWrap(true);
    modeColumn->addWidget(m_modeDescription);
    column->addWidget(modes);

    // The layout order serves every mode: a mode shows only its own fields.
    m_scriptPathBox = addField(m_scriptPath, m_scriptPathHelper, &AppLocalizations::nodejs_scriptPath,
                               &AppLocalizations::nodejs_scriptPathHint, QVIconId::code, form);
    m_scriptPathHelper->setText(l10n.nodejs_scriptPathHelper());
    followLanguage(m_scriptPathHelper, &QVText::setText, &AppLocalizations::nodejs_scriptPathHelper);
    m_scriptPath->setObjectName(QStringLiteral("startScriptPath"));
    column->addWidget(m_scriptPathBox);
    m_workingDirectoryBox =
        addField(m_workingDirectory, m_workingDirectoryHelper, &AppLocalizations::nodejs_workingDirectory,
                 &AppLocalizations::nodejs_workingDirHint, QVIconId::folder, form);
    m_workingDirectory->setObjectName(QStringLiteral("startWorkingDirectory"));
    column->addWidget(m_workingDirectoryBox);
    m_scriptNameBox = addField(m_scriptName, m_scriptNameHelper, &AppLocalizations::nodejs_scriptName,
                               &AppLocalizations::nodejs_scriptNameHint, QVIconId::terminal, form);
    m_scriptNameHelper->setText(l10n.nodejs_scriptNameHelper());
    followLanguage(m_scriptNameHelper, &QVText::setText, &AppLocalizations::nodejs_scriptNameHelper);
    m_scriptName->setObjectName(QStringLiteral("startScriptName"));
    column->addWidget(m_scriptNameBox);
    // One value is both the npm script's name and the script's path.
    connect(m_scriptName->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        // The comparison ends the echo between the two fields: typing "a" in one sets the other to
        // "a", whose own signal then finds both equal and stops.
        if (m_scriptPath->text() != text)
            m_scriptPath->setText(text);
    });
    // This direction is what makes a typed path count at all, since form() reads the script from
    // m_scriptName only.
    connect(m_scriptPath->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_scriptName->text() != text)
            m_scriptName->setText(text);
    });

    // Without PM2 neither the panel nor the switch is created, so code that touches them has to
    // check first, as applyForm() does with m_pm2Switch.
    if (m_pm2Available) {
        m_pm2Panel = new FramedBox(
            [this](const QVColorsExtension& c) {
                // Read at each paint, so the border follows the switch once applyForm() has asked
                // the panel to repaint.
                const bool on = m_usePm2;
                return std::pair<QColor, QColor>(on ? c.accentColor() : c.borderColor(), Qt::transparent);
            },
            form);
        m_pm2Panel->setObjectName(QStringLiteral("startPm2Panel"));
        auto* row = new QHBoxLayout(m_pm2Panel);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        row->addWidget(new QVGlyph(
            QVIconId::gridView, 22,
            [this](const QVColorsExtension& c) {
                return m_usePm2 ? c.accentColor() : c.textSecondaryColor();
            },
            m_pm2Panel));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(followLanguage(
            new QVText(l10n.nodejs_usePm2(), QVTypography::labelLarge(), nodePrimaryText(), m_pm2Panel),
            &QVText::setText, &AppLocalizations::nodejs_usePm2));
        auto* description = new QVText(l10n.nodejs_pm2Description(), QVTypography::bodySmall(),
                                       nodeSecondaryText(), m_pm2Panel);
        description->setWordWrap(true);
        followLanguage(description, &QVText::setText, &AppLocalizations::nodejs_pm2Description);
        // Its height follows the width it gets: a longer translation takes a
        // second line instead of being cut.
        QSizePolicy policy = description->sizePolicy();
        policy.setVerticalPolicy(QSizePolicy::Preferred);
        description->setSizePolicy(policy);
        texts->addWidget(description);
        row->addLayout(texts, 1);
        m_pm2Switch = new QVSwitch(m_pm2Panel);
        m_pm2Switch->setObjectName(QStringLiteral("startUsePm2"));
        // As with the chips, clicked leaves out changes made by code, so setChecked() in
        // applyForm() does not lead back here.
        connect(m_pm2Switch, &QAbstractButton::clicked, this, [this](bool on) { setUsePm2(on); });
        row->addWidget(m_pm2Switch);
        column->addWidget(m_pm2Panel);
    }

    // The process name and the log file are alternatives: applyForm() shows the first with PM2 and
    // the second without it.
    m_processNameBox = addField(m_processName, m_processNameHelper, &AppLocalizations::nodejs_processName,
                                &AppLocalizations::nodejs_processNameHint, QVIconId::article, form);
    m_processNameHelper->setText(l10n.nodejs_processNameHelper());
    followLanguage(m_processNameHelper, &QVText::setText, &AppLocalizations::nodejs_processNameHelper);
    m_processName->setObjectName(QStringLiteral("startProcessName"));
    column->addWidget(m_processNameBox);
    m_logFileBox = addField(m_logFile, m_logFileHelper, &AppLocalizations::nodejs_logFile,
                            &AppLocalizations::nodejs_logFileHint, QVIconId::article, form);
    m_logFileHelper->setText(l10n.nodejs_logFileHelper());
    followLanguage(m_logFileHelper, &QVText::setText, &AppLocalizations::nodejs_logFileHelper);
    m_logFile->setObjectName(QStringLiteral("startLogFile"));
    column->addWidget(m_logFileBox);

    // Takes no room in the form while there is no failure: applyForm() shows it only when m_error
    // holds a value. Failed field checks appear at the fields instead.
    m_errorBox = new FramedBox(
        [](const QVColorsExtension& c) {
            QColor fill = c.errorColor();
            // The fill is the border's own colour at 8 percent opacity, so the error text in that
            // same colour stays readable on it.
            fill.setAlphaF(0.08);
            return std::pair<QColor, QColor>(c.errorColor(), fill);
        },
        form);
    m_errorBox->setObjectName(QStringLiteral("startErrorBox"));
    auto* errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(12, 10, 12, 10);
    errorRow->setSpacing(10);
    errorRow->addWidget(new QVGlyph(
                            QVIconId::errorOutline, 20,
                            [](const QVColorsExtension& c) { return c.errorColor(); }, m_errorBox),
                        0, Qt::AlignTop);
    m_errorLine = new QVText(
        QString(), QVTypography::bodySmall(), [](const QVColorsExtension& c) { return c.errorColor(); },
        m_errorBox);
    m_errorLine->setObjectName(QStringLiteral("startErrorText"));
    m_errorLine->setWordWrap(true);
    errorRow->addWidget(m_errorLine, 1);
    column->addWidget(m_errorBox);
    column->addStretch(1);
    return form;
}

// The start button gets neither handler nor icon here, because both depend on whether a start is
// running; applyForm() supplies them before the dialog is first shown.
QWidget* StartProcessDialog::buildFooter()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* footer = new QWidget(this);
    QHBoxLayout* row = newNodeDialogFooterRow(footer);
    row->addStretch(1);
    auto* cancelButton = new QVButton(
        l10n.common_cancel(), QVButtonVariant::ghost, QVButtonSize::medium, [this] { cancel(); }, footer);
    cancelButton->setObjectName(QStringLiteral("startProcessCancel"));
    followLanguage(cancelButton, &QVButton::setLabel, &AppLocalizations::common_cancel);
    row->addWidget(cancelButton);
    m_start =
        new QVButton(l10n.nodejs_startProcess(), QVButtonVariant::primary, QVButtonSize::medium, {}, footer);
    m_start->setObjectName(QStringLiteral("startProcessStart"));
    row->addWidget(m_start);
    return footer;
}

QWidget* StartProcessDialog::buildPageBar()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QVPageBar page = qvPageBar(
        this, QStringLiteral("startProcess"), [this] { cancel(); }, 16);
    QWidget* bar = page.bar;
    QHBoxLayout* row = page.row;
    auto* title = new QVText(l10n.nodejs_startProcess(), QVTypography::titleMedium(), nodePrimaryText(), bar);
    title->setElide(true);
    followLanguage(title, &QVText::setText, &AppLocalizations::nodejs_startProcess);
    // With its width hint ignored, a long translated title is shortened to the room that is left
    // instead of forcing the page wider.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title, 1);
    return bar;
}

// The full-screen counterpart of the footer. It has its own start button, so applyForm() must keep
// m_start and m_pageStart in step.
QWidget* StartProcessDialog::buildBottomBar()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("startProcessBottomBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 12, 16, 16);
    row->setSpacing(12);
    auto* cancelButton = new QVButton(
        l10n.common_cancel(), QVButtonVariant::secondary, QVButtonSize::medium, [this] { cancel(); }, bar);
    cancelButton->setObjectName(QStringLiteral("startProcessPageCancel"));
    followLanguage(cancelButton, &QVButton::setLabel, &AppLocalizations::common_cancel);
    m_pageStart =
        new QVButton(l10n.nodejs_startProcess(), QVButtonVariant::primary, QVButtonSize::medium, {}, bar);
    m_pageStart->setObjectName(QStringLiteral("startProcessPageStart"));
    // A third for Cancel, two thirds for Start, both a finger's height.
    for (QVButton* button : {cancelButton, m_pageStart}) {
        button->setFullWidth(true);
        button->setFixedHeight(48);
        // Ignoring the labels' widths lets the stretch factors alone divide the row: in a bar 390
        // wide, 346 remain after margins and spacing, about 115 for Cancel and 231 for Start.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    row->addWidget(cancelButton, 1);
    row->addWidget(m_pageStart, 2);
    return bar;
}

// A copy of the form at this moment. Fields hidden in the current mode are copied too, with
// whatever they still hold. The script comes from m_scriptName in each mode, because the two
// script fields mirror each other.
StartForm StartProcessDialog::form() const
{
    StartForm f;
    f.mode = m_mode;
    f.pm2Available = m_pm2Available;
    f.usePm2 = m_usePm2;
    f.script = m_scriptName->text();
    f.workingDirectory = m_workingDirectory->text();
    f.processName = m_processName->text();
    f.logFile = m_logFile->text();
    return f;
}

void StartProcessDialog::setMode(StartMode mode)
{
    m_mode = mode;
    applyForm();
}

void StartProcessDialog::setUsePm2(bool on)
{
    // Keeps the rule that PM2 is never switched on where it is not available, whoever calls this.
    m_usePm2 = on && m_pm2Available;
    applyForm();
}

// Brings the widgets in line with the state and can be called at any time after construction. It
// never writes to the input fields, so a change of language or mode does not cost the user any
// text.
void StartProcessDialog::applyForm()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    for (const StartMode mode : kModes)
        m_modeChips[static_cast<size_t>(mode)]->setChecked(mode == m_mode);
    m_modeDescription->setText(modeDescription(m_mode, l10n));
    m_scriptPathBox->setVisible(m_mode == StartMode::nodeScript);
    m_scriptNameBox->setVisible(m_mode == StartMode::npmScript);
    m_workingDirectoryHelper->setText(m_mode == StartMode::nodeScript ? l10n.nodejs_workingDirOptional()
                                                                      : l10n.nodejs_workingDirHelper());
    const bool pm2 = m_pm2Available && m_usePm2;
    if (m_pm2Switch) {
        m_pm2Switch->setChecked(m_usePm2);
        // The border and the icon read m_usePm2 only while painting, so they need a repaint to
        // show the new value.
        m_pm2Panel->update();
    }
    m_processNameBox->setVisible(pm2);
    // The exact opposite of pm2 above, so one of the two boxes is always shown and never both.
    m_logFileBox->setVisible(!m_usePm2 || !m_pm2Available);
    m_errorBox->setVisible(m_error.has_value());
    m_errorLine->setText(m_error ? shownReason(*m_error) : QString());
    if (m_starting) {
        m_start->setLabel(l10n.nodejs_starting());
        m_start->setIcon(std::nullopt);
        // Without a handler a second press does nothing. The page's button keeps its handler, but
        // startProcess() returns at once while m_starting is set.
        m_start->setOnPressed({});
        // The page's button keeps its spinner while the start runs.
        m_pageStart->setLabel(l10n.nodejs_starting());
        m_pageStart->setLoading(true);
    } else {
        m_start->setLabel(l10n.nodejs_startProcess());
        m_start->setIcon(QVIconId::play);
        m_start->setOnPressed([this] { startProcess(); });
        m_pageStart->setLabel(l10n.nodejs_startProcess());
        m_pageStart->setIcon(QVIconId::play);
        m_pageStart->setLoading(false);
        m_pageStart->setOnPressed([this] { startProcess(); });
    }
    // Only these three fields can carry an error message, so the other helper lines need no such
    // handling. This relies on showFieldErrors() having run before applyForm().
    for (QVTextField* field : {m_scriptPath, m_workingDirectory, m_scriptName}) {
        // A helper line gives way to the field's error message.
        QWidget* helper = field == m_scriptPath         ? m_scriptPathHelper
                          : field == m_workingDirectory ? m_workingDirectoryHelper
                                                        : m_scriptNameHelper;
        helper->setVisible(!field->errorText());
    }
    // Showing or hiding fields changes the height that sizeHint() reports, so the dialog has to be
    // placed again.
    OverlayHost::recentre(this);
}

// Sets the message of a field whose error is in the list and clears the others, so an empty list
// wipes the messages of an earlier attempt. The helper lines are not touched here: the caller has
// to run applyForm() afterwards.
void StartProcessDialog::showFieldErrors(const QList<StartFormError>& errors)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto message = [&](StartFormError error, const QString& text) {
        return errors.contains(error) ? std::optional<QString>(text) : std::nullopt;
    };
    m_workingDirectory->setErrorText(
        message(StartFormError::workingDirRequired, l10n.nodejs_workingDirRequired()));
    m_scriptName->setErrorText(message(StartFormError::scriptNameRequired, l10n.nodejs_scriptNameRequired()));
    m_scriptPath->setErrorText(message(StartFormError::scriptPathRequired, l10n.nodejs_scriptPathRequired()));
}

// Returns at once while a start is running or after the dialog was closed, so one dialog never has
// two calls under way.
QCoro::Task<void> StartProcessDialog::startProcess()
{
    if (m_starting || m_closed)
        co_return;
    // The call is built from this copy, so edits made in the fields while it runs do not affect
    // it.
    const StartForm typed = form();
    // Every shown field that fails gets its message, not only the first:
    // each failing field is filled in turn until the form passes.
    QList<StartFormError> errors;
    StartForm probe = typed;
    // The check reports one error at a time, so the reported field is filled in a copy and the
    // check repeated. With both fields missing and the directory reported first, the passes give
    // workingDirRequired, then scriptNameRequired, then none, which makes two messages. The dash
    // stands only in probe; the call uses typed.
    for (StartFormError e = validateStartForm(probe); e != StartFormError::none;
         e = validateStartForm(probe)) {
        errors << e;
        if (e == StartFormError::workingDirRequired)
            probe.workingDirectory = QStringLiteral("-");
        else
            probe.script = QStringLiteral("-");
    }
    showFieldErrors(errors);
    if (!errors.isEmpty()) {
        applyForm();
        co_return;
    }
    // Set before applyForm() and before the co_await, so the buttons show the running state and a
    // further press is turned away while the call is awaited. Clearing the error removes the box
    // of the previous attempt.
    m_starting = true;
    m_error.reset();
    applyForm();
    co_await runCall(selectStartCall(typed));
}

// Runs the chosen call and settles the dialog: success closes it, a failure makes the form usable
// again with the reason shown.
QCoro::Task<void> StartProcessDialog::runCall(StartCall call)
{
    // The dialog may be destroyed while the call is awaited. After that point members are reached
    // only through this pointer, which turns null in that case, and the server id and the shared
    // actions are held in the coroutine itself.
    QPointer<StartProcessDialog> self(this);
    const QString serverId = m_serverId;
    try {
        const std::shared_ptr<ProcessActions> actions = processActionsFrom(m_actions);
        // The lambda only picks the call and hands on its task. Being inside the try block, an
        // exception thrown while the call is set up is handled like one thrown while it is
        // awaited.
        QCoro::Task<void> started = [&] {
            switch (call.action) {
            case StartCall::Action::startProcess:
                return actions->startProcess(call.workingDirectory, call.processName, call.script, serverId,
                                             call.args);
            case StartCall::Action::startProcessNohup:
                return actions->startProcessNohup(call.workingDirectory, call.logFile, call.script, serverId);
            // Leaves the switch for the return below it, so the lambda returns a task on every
            // path. That call takes a plain string for the directory, so a missing one is passed
            // as an empty string.
            case StartCall::Action::startNpmScript:
                break;
            }
            return actions->startNpmScript(call.workingDirectory.value_or(QString()), call.logFile,
                                           call.script, serverId);
        }();
        co_await std::move(started);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // If the dialog is gone or already closed there is nowhere to show the failure, so it is
        // dropped. The null check must come first, as m_closed belongs to the dialog.
        if (!self || self->m_closed)
            co_return;
        const QString reason = failureText(AppLocalizations::of(self), failure);
        // Running flag and error have to be set before applyForm(), which reads both, and
        // revealError() has to follow it because it scrolls only to a visible box.
        self->m_starting = false;
        self->m_error = reason;
        self->applyForm();
        self->revealError();
        co_return;
    }
    if (self)
        closeNodeDialog(self, self->m_closed, true);
}

// The error box sits at the end of the form, below the fold of a long one:
// once the form has laid it out, the form scrolls to it, so a failed start
// does not look like a start that did nothing.
void StartProcessDialog::revealError()
{
    QPointer<StartProcessDialog> self(this);
    // A zero timer fires once control is back in the event loop. By then a new attempt may have
    // hidden the box, hence the visibility test. The 12 leaves a small gap below or above the box
    // when scrolling.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_errorBox->isVisible())
            self->m_scroll->ensureWidgetVisible(self->m_errorBox, 0, 12);
    });
}

// Also works during a start, but then only closes the dialog: the call is not stopped, and
// runCall() drops a failure that arrives later.
void StartProcessDialog::cancel()
{
    closeNodeDialog(this, m_closed, false);
}

// A full-screen page takes the whole window, or 390 by 844 without a parent. A framed dialog is
// 500 wide and as high as its content, between 200 and 600, but no higher than the window less 48:
// content of 700 in a window of 500 gives 452. The lower bound of 200 holds even in a smaller
// window.
QSize StartProcessDialog::sizeHint() const
{
    const QWidget* top = parentWidget() ? parentWidget()->window() : nullptr;
    if (m_fullScreen)
        return top ? top->size() : QSize(390, 844);
    const int room = top ? top->height() - 48 : 600;
    int height = 0;
    if (auto* l = layout()) {
        // The form's own height, with the scroll area asking for its content's.
        const QScrollArea* scroll = m_scroll;
        const int formHeight = scroll && scroll->widget() ? scroll->widget()->sizeHint().height() : 0;
        // A scroll area's own hint says little about its content, so it is swapped for the form's:
        // a layout hint of 400 with 190 for the scroll area and a form of 520 gives 730, which the
        // limit below cuts to 600, and the form scrolls.
        height = l->sizeHint().height() - (scroll ? scroll->sizeHint().height() : 0) + formHeight;
    }
    return QSize(500, std::min({std::max(height, 200), 600, std::max(room, 200)}));
}

// Painting depends on m_fullScreen, which is why applyLayout() ends with update().
void StartProcessDialog::paintEvent(QPaintEvent*)
{
    paintNodeDialog(this, m_fullScreen, {m_pageBar, m_bottomBar});
}

} // namespace quorvanth
