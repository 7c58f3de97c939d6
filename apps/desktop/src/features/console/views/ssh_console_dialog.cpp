/*
 * Shows one ConsoleSession in an overlay, either as a dialog with a title bar and side panel or as
 * a full-screen page with a page bar and a row of keys. Both sets of widgets are built once and
 * applyLayout() only switches which is visible, so a change of size class keeps the output and the
 * typed text. Actions go to the session; its signals come back to append lines, refresh the state
 * and replace the input. The saved commands are held in m_saved, and changes to them pass through
 * persistSaved(). close() is final: later submits and saves check the flag it sets.
 */
#include "features/console/views/ssh_console_dialog.h"

#include "core/layout/adaptive_context.h"
#include "core/layout/input_panel.h"
#include "core/layout/overlay_host.h"
#include "core/layout/sideways_strip.h"
#include "core/layout/size_class_watcher.h"
#include "core/layout/snack_bar_host.h"
#include "core/layout/touch_scroll.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_fonts.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_typography.h"
#include "features/console/services/console_session.h"
#include "features/console/views/ssh_console_page_parts.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/language_follower.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_input_dialog.h"
#include "shared/widgets/qv_page_bar.h"
#include "shared/widgets/qv_text.h"

#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// The console is dark whatever the application theme.
const QColor kBackground(0x0F, 0x17, 0x2A);
// One step lighter than the background; paintEvent() puts it behind the page bar or the open
// saved-commands panel.
const QColor kBar(0x1E, 0x29, 0x3B);
const QColor kText(0xCB, 0xD5, 0xE1);

// The switch has no default, so a compiler can warn when a new line type lacks a colour; the
// return after it covers a value outside the enum.
QColor colorOf(ConsoleLineType type)
{
    switch (type) {
    case ConsoleLineType::command:
        return kConsoleBlue;
    case ConsoleLineType::stdoutText:
        return kText;
    case ConsoleLineType::stderrText:
        return QColor(0xFA, 0xCC, 0x15);
    case ConsoleLineType::error:
        return QColor(0xF8, 0x71, 0x71);
    case ConsoleLineType::info:
        return QColor(0x94, 0xA3, 0xB8);
    }
    return kText;
}

// Sized in pixels, not points, to agree with the px sizes in the style sheet below.
QFont monoFont(int pixelSize)
{
    QFont font = QVFonts::font(QStringLiteral("JetBrainsMono"));
    font.setPixelSize(pixelSize);
    return font;
}

// The application's style sheet gives labels and text fields the theme's
// colours and its proportional font; a widget's own sheet wins over it, so
// the console keeps its dark terminal look and fixed-pitch text in both
// themes (the family is the one the mono font resolves to on this system).
QString terminalStyleSheet()
{
    const QString mono = QFontInfo(monoFont(13)).family();
    const QString sheet = QStringLiteral(R"(
QLabel { color: ${text}; background: transparent; }
QLabel#sshConsoleDirectory { color: ${muted}; font-family: "${mono}"; font-size: 12px; }
QLabel#sshConsolePrompt { color: ${blue}; font-family: "${mono}"; font-size: 14px; font-weight: bold; }
QPlainTextEdit#sshConsoleOutput, QPlainTextEdit#sshConsoleOutput:hover, QPlainTextEdit#sshConsoleOutput:focus {
    background-color: ${background}; color: ${text}; border: none; padding: 0px;
    font-family: "${mono}"; font-size: 13px;
    selection-background-color: ${selection}; selection-color: ${text};
}
QLineEdit#sshConsoleInput, QLineEdit#sshConsoleInput:hover, QLineEdit#sshConsoleInput:focus {
    background-color: transparent; color: ${text}; border: none; padding: 0px;
    font-family: "${mono}"; font-size: 14px;
    selection-background-color: ${selection}; selection-color: ${text};
}
)");
    QString out = sheet;
    // Each placeholder becomes a "#rrggbb" name, so ${text} turns into #cbd5e1. The font family
    // comes from the system and goes in last, so nothing in its name is taken for a placeholder.
    out.replace(QLatin1String("${text}"), kText.name())
        .replace(QLatin1String("${muted}"), colorOf(ConsoleLineType::info).name())
        .replace(QLatin1String("${blue}"), kConsoleBlue.name())
        .replace(QLatin1String("${background}"), kBackground.name())
        .replace(QLatin1String("${selection}"), QColor(0x33, 0x41, 0x55).name())
        .replace(QLatin1String("${mono}"), mono);
    return out;
}

// A QLabel guesses the format of its text by default and would render "<b>x</b>" as bold. Fixing
// the format keeps server names, directories and saved commands literal, also in later setText()
// calls.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

// The parameters are moved into the session first, so everything below reads them back through
// m_session->params(). The widgets come next, then the session's signals, whose slots touch those
// widgets, and last the first refresh and layout. A null store is allowed: the saved list then
// starts empty and is kept in memory only.
SshConsoleDialog::SshConsoleDialog(ConsoleParams params, std::shared_ptr<bridge::EngineLibApi> engine,
                                   TrustPrompt prompt, KeyValueBoxStore* store, bool fullScreen,
                                   QWidget* parent)
    : QWidget(parent),
      m_session(new ConsoleSession(std::move(params), std::move(engine), std::move(prompt), this)),
      m_store(store), m_fullScreen(fullScreen)
{
    setObjectName(QStringLiteral("sshConsoleDialog"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, kText);
    palette.setColor(QPalette::Text, kText);
    palette.setColor(QPalette::Base, kBackground);
    setPalette(palette);
    setStyleSheet(terminalStyleSheet());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_pageBar = buildPageBar();
    column->addWidget(m_pageBar);

    // Title bar.
    auto* titleBar = new QWidget(this);
    m_titleBar = titleBar;
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(16, 8, 8, 8);
    auto* title = plainLabel(l10n.ssh_consoleHeader(m_session->params().serverName), titleBar);
    title->setObjectName(QStringLiteral("sshConsoleTitle"));
    // Copied for the lambda, which builds the title anew whenever the language changes.
    const QString serverName = m_session->params().serverName;
    followLanguage<QLabel>(title, [serverName](QLabel* label, const AppLocalizations& l) {
        label->setText(l.ssh_consoleHeader(serverName));
    });
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    m_savedToggle = new QVIconButton(
        QVIconId::bookmarkBorder, [this] { toggleSavedPanel(); }, l10n.ssh_savedCommands(),
        QVButtonSize::medium, QVButtonVariant::ghost, titleBar);
    followLanguageTip(m_savedToggle, &AppLocalizations::ssh_savedCommands);
    titleRow->addWidget(m_savedToggle);
    m_saveButton = new QVIconButton(
        QVIconId::bookmark, [this] { saveCurrentCommand(); }, l10n.ssh_saveCurrentCommand(),
        QVButtonSize::medium, QVButtonVariant::ghost, titleBar);
    followLanguageTip(m_saveButton, &AppLocalizations::ssh_saveCurrentCommand);
    // Switched off while the input is empty: on the dark bar it fades from
    // its neighbours' colour instead of taking the light theme's grey.
    m_saveButton->setIconColor(
        QVIconButton::iconColor(QVButtonVariant::ghost, true, QVColorsExtension::of(this).isDarkMode()));
    titleRow->addWidget(m_saveButton);
    titleRow->addWidget(
        followLanguageTip(new QVIconButton(
                              QVIconId::contentCopy, [this] { copyOutput(); }, l10n.ssh_copyOutput(),
                              QVButtonSize::medium, QVButtonVariant::ghost, titleBar),
                          &AppLocalizations::ssh_copyOutput));
    titleRow->addWidget(
        followLanguageTip(new QVIconButton(
                              QVIconId::deleteSweep, [this] { m_session->clearOutput(); },
                              l10n.common_clear(), QVButtonSize::medium, QVButtonVariant::ghost, titleBar),
                          &AppLocalizations::common_clear));
    titleRow->addSpacing(8);
    auto* closeButton = new QVIconButton(
        QVIconId::close, [this] { close(); }, l10n.common_close(), QVButtonSize::medium,
        QVButtonVariant::ghost, titleBar);
    closeButton->setObjectName(QStringLiteral("sshConsoleClose"));
    followLanguageTip(closeButton, &AppLocalizations::common_close);
    titleRow->addWidget(closeButton);
    column->addWidget(titleBar);

    auto* body = new QHBoxLayout();
    body->setSpacing(0);
    column->addLayout(body, 1);

    // Saved-commands panel.
    m_savedPanel = new QWidget(this);
    m_savedPanel->setFixedWidth(260);
    auto* panelColumn = new QVBoxLayout(m_savedPanel);
    panelColumn->setContentsMargins(12, 8, 12, 8);
    panelColumn->addWidget(followLanguage(plainLabel(l10n.ssh_savedCommands(), m_savedPanel),
                                          &QLabel::setText, &AppLocalizations::ssh_savedCommands));
    m_savedList = new QListWidget(m_savedPanel);
    m_savedList->setObjectName(QStringLiteral("sshSavedCommands"));
    m_savedList->setFrameShape(QFrame::NoFrame);
    // Rows match the indexes of m_saved one to one, because rebuildSavedList() fills them in that
    // order. A click only puts the command into the input.
    connect(m_savedList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { useSavedCommand(m_savedList->row(item)); });
    // The first click of a double click has already filled the input by the time this runs the
    // command.
    connect(m_savedList, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { runSavedCommand(m_savedList->row(item)); });
    panelColumn->addWidget(m_savedList, 1);
    m_noSaved = plainLabel(l10n.ssh_noSavedCommands(), m_savedPanel);
    m_noSaved->setAlignment(Qt::AlignCenter);
    m_noSaved->setWordWrap(true);
    followLanguage(m_noSaved, &QLabel::setText, &AppLocalizations::ssh_noSavedCommands);
    // Shares the stretch with the list above; rebuildSavedList() shows just one of the two, which
    // then takes the panel's height.
    panelColumn->addWidget(m_noSaved, 1);
    m_savedPanel->setVisible(false);
    body->addWidget(m_savedPanel);

    // Console column.
    auto* console = new QVBoxLayout();
    console->setContentsMargins(12, 8, 12, 12);
    body->addLayout(console, 1);
    m_directory = plainLabel(QString(), this);
    m_directory->setObjectName(QStringLiteral("sshConsoleDirectory"));
    m_directory->setFont(monoFont(12));
    console->addWidget(m_directory);
    m_output = new QPlainTextEdit(this);
    m_output->setObjectName(QStringLiteral("sshConsoleOutput"));
    m_output->setReadOnly(true);
    m_output->setFrameShape(QFrame::NoFrame);
    m_output->setFont(monoFont(13));
    // Tab passes the output by, while a click can still focus it to select text. refreshState()
    // may focus it as well, since setFocus() from code does not depend on this policy.
    m_output->setFocusPolicy(Qt::ClickFocus);
    // Both filters are needed: key events reach the text widget itself, mouse events its viewport.
    m_output->installEventFilter(this);
    m_output->viewport()->installEventFilter(this);
    enableTouchScroll(m_output);
    // The output keeps to its end while it is there, however its height
    // changes (a keyboard that comes up, a window the shell shortens).
    QScrollBar* outputBar = m_output->verticalScrollBar();
    // Remembers whether the view stood at the end before the range changes. With the bar at 200 of
    // 200 and a new maximum of 260, the flag is still true and the handler below moves it to 260;
    // a reader at 120 has cleared the flag and stays there.
    connect(outputBar, &QScrollBar::valueChanged, this,
            [this, outputBar](int value) { m_outputAtEnd = value == outputBar->maximum(); });
    connect(outputBar, &QScrollBar::rangeChanged, this, [this, outputBar](int, int maximum) {
        if (m_outputAtEnd)
            outputBar->setValue(maximum);
    });
    console->addWidget(m_output, 1);

    auto* inputRow = new QHBoxLayout();
    auto* promptLabel = plainLabel(QStringLiteral("$ "), this);
    promptLabel->setObjectName(QStringLiteral("sshConsolePrompt"));
    QFont promptFont = monoFont(14);
    promptFont.setBold(true);
    promptLabel->setFont(promptFont);
    QPalette promptPalette = promptLabel->palette();
    promptPalette.setColor(QPalette::WindowText, kConsoleBlue);
    promptLabel->setPalette(promptPalette);
    inputRow->addWidget(promptLabel);
    m_input = new CommandLine(this);
    m_input->setObjectName(QStringLiteral("sshConsoleInput"));
    m_input->setFont(monoFont(14));
    m_input->setFrame(false);
    // Commands are not prose: no autocorrection or suggestions.
    m_input->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_input->installEventFilter(this);
    // textEdited is not emitted by setText(), so text that the session puts in through
    // inputReplaced is not sent back to it. Code that calls setText() for other reasons has to
    // call setInput() itself.
    connect(m_input, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_session->setInput(text); });
    connect(m_input, &QLineEdit::returnPressed, this, [this] { submit(); });
    // Typed, recalled or put in from a saved command alike.
    connect(m_input, &QLineEdit::textChanged, this, [this] { m_saveButton->setEnabled(hasCommandToSave()); });
    // Set by hand, as no textChanged has come yet for the empty input.
    m_saveButton->setEnabled(false);
    inputRow->addWidget(m_input, 1);
    m_send = new QVIconButton(
        QVIconId::send, [this] { submit(); }, l10n.ssh_execute(), QVButtonSize::small, QVButtonVariant::ghost,
        this);
    followLanguageTip(m_send, &AppLocalizations::ssh_execute);
    inputRow->addWidget(m_send);
    console->addLayout(inputRow);
    m_keyBar = buildKeyBar();
    column->addWidget(m_keyBar);

    // From here on the session drives the view: none of the code that starts a command writes to
    // the output itself.
    connect(m_session, &ConsoleSession::lineAdded, this, &SshConsoleDialog::appendLine);
    connect(m_session, &ConsoleSession::outputCleared, this, &SshConsoleDialog::rebuildOutput);
    connect(m_session, &ConsoleSession::stateChanged, this, &SshConsoleDialog::refreshState);
    connect(m_session, &ConsoleSession::inputReplaced, this, [this](const QString& text) {
        m_input->setText(text);
        m_input->setCursorPosition(int(text.size()));
    });

    // Must come before rebuildSavedList(), which also sets the page bar's bookmark icon from the
    // loaded list.
    m_saved = savedCommands::load(m_store, m_session->params().server.serverId);
    rebuildSavedList();
    refreshState();
    // The input's placeholder follows the state and the language.
    new LanguageFollower(this, [this] { refreshState(); });
    // Giving focus to the dialog as a whole gives it to the input.
    setFocusProxy(m_input);

    // fullScreen from the constructor is only the starting state; the watcher reports later
    // changes.
    auto* watcher = new SizeClassWatcher(this, m_fullScreen);
    connect(watcher, &SizeClassWatcher::compactChanged, this, &SshConsoleDialog::setFullScreen);
    connect(InputPanel::instance(), &InputPanel::changed, this, &SshConsoleDialog::followKeyboard);
    // Called directly, because setFullScreen() returns early while the value has not changed and
    // would never lay out the first state.
    applyLayout();
}

// Builds the bar for the page layout. It exists in the dialog layout too, only hidden, so
// refreshPageSavedIcon() can keep its bookmark up to date in both.
QWidget* SshConsoleDialog::buildPageBar()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QVPageBar page = qvPageBar(this, QStringLiteral("sshConsole"), [this] { close(); });
    QWidget* bar = page.bar;
    QHBoxLayout* row = page.row;
    page.close->setIconColor(kText);
    auto* icon = new QLabel(bar);
    icon->setPixmap(QVIcons::pixmap(QVIconId::terminal, 20, kText));
    row->addWidget(icon);
    // A server name is outside text: QVText never reads it as markup.
    auto* title = new QVText(
        m_session->params().serverName, QVTypography::titleMedium(),
        [](const QVColorsExtension&) { return kText; }, bar);
    title->setObjectName(QStringLiteral("sshConsolePageTitle"));
    title->setElide(true);
    // With its width hint ignored, a long server name is elided instead of forcing the bar to grow
    // wider than the window.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title, 1);
    m_pageSavedButton = new QVIconButton(
        QVIconId::bookmarkBorder, [this] { showSavedCommandsSheet(); }, l10n.ssh_savedCommands(),
        QVButtonSize::large, QVButtonVariant::ghost, bar);
    m_pageSavedButton->setObjectName(QStringLiteral("sshConsolePageSaved"));
    followLanguageTip(m_pageSavedButton, &AppLocalizations::ssh_savedCommands);
    row->addWidget(m_pageSavedButton);
    m_moreButton = new QVIconButton(
        QVIconId::moreVert,
        [this] {
            // Built afresh at each press, so its labels are in the current language and the save
            // entry fits the text typed by then.
            QMenu* menu = createMoreMenu();
            // popup() returns at once, unlike exec(), so no nested event loop runs; the menu
            // deletes itself when it closes. The point is the button's lower left corner.
            menu->popup(m_moreButton->mapToGlobal(QPoint(0, m_moreButton->height())));
        },
        l10n.common_moreActions(), QVButtonSize::large, QVButtonVariant::ghost, bar);
    m_moreButton->setObjectName(QStringLiteral("sshConsolePageMore"));
    followLanguageTip(m_moreButton, &AppLocalizations::common_moreActions);
    m_moreButton->setIconColor(kText);
    row->addWidget(m_moreButton);
    return bar;
}

// Builds the row of keys an on-screen keyboard lacks or hides. Keys that type go through
// insertText(), the others call the same methods as the title bar, the menu or the physical keys.
QWidget* SshConsoleDialog::buildKeyBar()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sshConsoleKeyBar"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The keys keep their finger size; past the window's width the row
    // scrolls sideways, with the cue of where it continues below them.
    scroll->setFixedHeight(48 + 3);
    // Lets the inner widget fill a wide window, where the stretch at the row's end keeps the keys
    // to the left.
    scroll->setWidgetResizable(true);
    makeSidewaysStrip(scroll);
    auto* keys = new QWidget(scroll);
    auto* row = new QHBoxLayout(keys);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    // Holds l10n by reference, which is fine because add is called only inside this method; the
    // actions outlive it and so capture by value. A null tooltip has to be tested before use,
    // since calling through a null member pointer is undefined.
    const auto add = [keys, row, &l10n](const QString& label, std::optional<QVIconId> icon,
                                        CatalogueText tooltip, std::function<void()> action) {
        auto* key =
            new ConsoleKey(label, icon, tooltip ? (l10n.*tooltip)() : QString(), std::move(action), keys);
        if (tooltip)
            followLanguageTip(key, tooltip);
        row->addWidget(key);
    };
    add(QStringLiteral("Tab"), {}, &AppLocalizations::ssh_insertTab,
        [this] { insertText(QStringLiteral("\t")); });
    // Unlike a physical Escape on the page, which closes the console, this key only takes the
    // focus from the input.
    add(QStringLiteral("Esc"), {}, &AppLocalizations::ssh_hideKeyboard, [this] { hideKeyboard(); });
    add(QStringLiteral("Ctrl+C"), {}, &AppLocalizations::ssh_interrupt, [this] { interrupt(); });
    add({}, QVIconId::arrowUpward, &AppLocalizations::ssh_previousCommand,
        [this] { m_session->historyPrevious(); });
    add({}, QVIconId::arrowDownward, &AppLocalizations::ssh_nextCommand,
        [this] { m_session->historyNext(); });
    // These keys pass no tooltip, as their label already is the text they insert.
    for (const QString& text : {QStringLiteral("/"), QStringLiteral("-"), QStringLiteral("|")})
        add(text, {}, nullptr, [this, text] { insertText(text); });
    add({}, QVIconId::sweep, &AppLocalizations::ssh_clearScreen, [this] { m_session->clearOutput(); });
    row->addStretch(1);
    scroll->setWidget(keys);
    // Has to follow setWidget(), which turns the background fill of its widget on. Left on, it
    // would cover the dark card that paintEvent() draws.
    keys->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// Called by the size class watcher. Session, output and typed text are untouched; just the
// surrounding parts change.
void SshConsoleDialog::setFullScreen(bool fullScreen)
{
    if (fullScreen == m_fullScreen)
        return;
    m_fullScreen = fullScreen;
    applyLayout();
}

void SshConsoleDialog::applyLayout()
{
    m_pageBar->setVisible(m_fullScreen);
    m_keyBar->setVisible(m_fullScreen);
    m_titleBar->setVisible(!m_fullScreen);
    // The panel flag is kept for the dialog layout; the page uses the sheet.
    m_savedPanel->setVisible(!m_fullScreen && m_savedPanelShown);
    // sizeHint() depends on m_fullScreen, so the overlay has to place the dialog again once the
    // flag has changed.
    OverlayHost::recentre(this);
    followKeyboard();
    // paintEvent() picks its corner radius and the lighter band by the same flag.
    update();
}

// Keeps the input above an on-screen keyboard on the page: if it covers 300 pixels, the layout
// gets a bottom margin of 300, and the output shrinks by that much. The dialog layout uses 0.
// Setting the margin only when it differs avoids a needless new layout on each call.
void SshConsoleDialog::followKeyboard()
{
    const int covered = m_fullScreen ? InputPanel::instance()->coveredHeight(this) : 0;
    if (layout()->contentsMargins().bottom() != covered)
        layout()->setContentsMargins(0, 0, 0, covered);
}

// The covered part is measured against this widget, so a new size can change it without any signal
// from the input panel.
void SshConsoleDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    followKeyboard();
}

// The bookmark is filled and blue once something is saved, an outline in the text colour
// otherwise.
void SshConsoleDialog::refreshPageSavedIcon()
{
    if (!m_pageSavedButton)
        return;
    m_pageSavedButton->setIconId(m_saved.isEmpty() ? QVIconId::bookmarkBorder : QVIconId::bookmark);
    m_pageSavedButton->setIconColor(m_saved.isEmpty() ? kText : kConsoleBlue);
}

QCoro::Task<void> SshConsoleDialog::showSavedCommandsSheet()
{
    return SavedCommandsSheet::show(this);
}

// The caller pops the menu up. Its entries are fixed when it is created, which suits a menu that
// is built for a single opening.
QMenu* SshConsoleDialog::createMoreMenu()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("sshConsoleMoreMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* save = menu->addAction(QVIcons::icon(QVIconId::bookmark, 18, kConsoleBlue),
                                    l10n.ssh_saveCurrentCommand(), this, [this] { saveCurrentCommand(); });
    save->setEnabled(hasCommandToSave());
    menu->addAction(QVIcons::icon(QVIconId::contentCopy, 18, QColor(0x64, 0x74, 0x8B)), l10n.ssh_copyOutput(),
                    this, [this] { copyOutput(); });
    menu->addAction(QVIcons::icon(QVIconId::sweep, 18, QColor(0x64, 0x74, 0x8B)), l10n.ssh_clearScreen(),
                    this, [this] { m_session->clearOutput(); });
    return menu;
}

void SshConsoleDialog::insertText(const QString& text)
{
    // Replaces the selection, or goes in at the caret; the caret ends after it.
    m_input->insert(text);
    // The session keeps its own copy of the input, and history and interrupt work from it, so it
    // is brought in step at once.
    m_session->setInput(m_input->text());
    m_input->setFocus();
}

// Without a focused text field the platform has no reason to keep its keyboard up. The typed text
// stays.
void SshConsoleDialog::hideKeyboard()
{
    m_input->clearFocus();
}

// Reached from the key row and from Ctrl+C in eventFilter(). The session gets the text first,
// because when idle it echoes its own copy: "ls -l" typed but not sent appears with "^C" behind
// it, and inputReplaced then empties the field.
void SshConsoleDialog::interrupt()
{
    m_session->setInput(m_input->text());
    m_session->interrupt(AppLocalizations::of(this).ssh_stoppedWaiting());
    m_input->setFocus();
}

void SshConsoleDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape is the page's back action; the dialog is left only by Close.
    if (m_fullScreen && event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The session is a child object and goes with the dialog; its destructor ends a command still
// running on the server.
SshConsoleDialog::~SshConsoleDialog() = default;

// Finishes when the overlay has closed the dialog. Without a context or an overlay host it returns
// at once and no session is made.
QCoro::Task<void> SshConsoleDialog::show(QWidget* context, ConsoleParams params,
                                         std::shared_ptr<bridge::EngineLibApi> engine, TrustPrompt prompt,
                                         KeyValueBoxStore* store)
{
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    if (!host)
        co_return;
    // Read from the context, since the dialog does not exist yet and needs the answer in its
    // constructor.
    const bool compact = AdaptiveContext::isCompact(*context);
    auto* dialog =
        new SshConsoleDialog(std::move(params), std::move(engine), std::move(prompt), store, compact);
    OverlayHost::Options options;
    // A click beside the dialog does not dismiss it, so a stray one cannot end a running command.
    options.barrierDismissible = false;
    co_await host->show(dialog, options);
}

// Takes the whole window on the page and a share of it in the dialog: a window of 1000 by 700
// gives 800 by 525. Multiplying first matters, as 8 / 10 alone is 0 in integers. The fixed size
// stands in until there is a parent.
QSize SshConsoleDialog::sizeHint() const
{
    const QWidget* top = parentWidget() ? parentWidget()->window() : nullptr;
    const QSize area = top ? top->size() : QSize(1000, 700);
    if (m_fullScreen)
        return area;
    return QSize(area.width() * 8 / 10, area.height() * 3 / 4);
}

void SshConsoleDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const ConsoleParams& p = m_session->params();
    // A show event can come more than once; the session writes the banner only the first time.
    m_session->writeBanner(l10n.ssh_consoleBanner(p.server.username, p.server.host, p.server.port),
                           l10n.ssh_consoleHelpText());
    m_input->setFocus();
}

// Draws the card and one lighter band from the geometry of the child widgets. Page bar and saved
// panel are never visible together, so one band is enough. Code that shows or hides them has to
// call update().
void SshConsoleDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), m_fullScreen ? 0 : 12, m_fullScreen ? 0 : 12);
    painter.fillPath(card, kBackground);
    if (m_fullScreen)
        painter.fillRect(m_pageBar->geometry(), kBar);
    else if (m_savedPanelShown)
        painter.fillRect(m_savedPanel->geometry(), kBar);
}

// True for a plain Ctrl+C on the input or the output when there is nothing to copy. The type test
// comes first because only these events may be cast to QKeyEvent here. The modifiers must match
// exactly, so Ctrl+Shift+C is left alone.
bool SshConsoleDialog::isInterruptKey(QObject* watched, QEvent* event) const
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_C || key->modifiers() != Qt::ControlModifier)
        return false;
    // With text selected, Ctrl+C copies it, as everywhere else.
    if (watched == m_input)
        return !m_input->hasSelectedText();
    if (watched == m_output)
        return !m_output->textCursor().hasSelection();
    return false;
}

bool SshConsoleDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+C interrupts from the input and, while a command runs (the input
    // is disabled then), from the output, which holds the focus meanwhile.
    // The shortcut override keeps a window-wide Ctrl+C from taking the key.
    if (isInterruptKey(watched, event)) {
        event->accept();
        // One press can arrive twice, as a shortcut override and then as a key press. Both are
        // consumed, but only the second interrupts, or a single Ctrl+C would act two times.
        if (event->type() == QEvent::KeyPress)
            interrupt();
        return true;
    }
    // Up and Down mean nothing in a single-line field, so they walk the history. The recalled text
    // comes back through inputReplaced; other keys go on to the field.
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up) {
            m_session->historyPrevious();
            return true;
        }
        if (key->key() == Qt::Key_Down) {
            m_session->historyNext();
            return true;
        }
    }
    // On the page a tap on the output leaves the focus where it is.
    if (watched == m_output->viewport() && event->type() == QEvent::MouseButtonRelease && !m_fullScreen &&
        !m_output->textCursor().hasSelection())
        m_input->setFocus();
    return QWidget::eventFilter(watched, event);
}

// Writes one line of the session's output, given by its index, through a cursor of its own, so
// text the user has selected stays selected.
void SshConsoleDialog::appendLine(int index)
{
    const ConsoleLine& line = m_session->output().at(index);
    QTextCharFormat format;
    format.setForeground(colorOf(line.type));
    QTextCursor cursor(m_output->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block, which the first line fills; later lines open a new
    // one. The index covers an empty first line: with "" at 0 and "ok" at 1 the document still
    // counts as empty, yet "ok" needs its own block.
    if (!m_output->document()->isEmpty() || index > 0)
        cursor.insertBlock();
    // Plain text only: output never becomes markup.
    cursor.insertText(line.text, format);
    // Each new line brings the end into view, also for a reader who had scrolled up.
    m_output->verticalScrollBar()->setValue(m_output->verticalScrollBar()->maximum());
}

// Draws the session's list from scratch, so the view matches it whatever it holds after a clear.
// Emptying the widget first lets index 0 start in an unused block again.
void SshConsoleDialog::rebuildOutput()
{
    m_output->clear();
    for (int i = 0; i < m_session->output().size(); ++i)
        appendLine(i);
}

// Derives the whole view state from the session and keeps none of its own, so it can run at any
// time: on stateChanged, on a change of language and once from the constructor.
void SshConsoleDialog::refreshState()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool executing = m_session->isExecuting();
    const QString& dir = m_session->currentDirectory();
    // An empty directory, as before any command has reported one, is shown as the home directory.
    m_directory->setText(dir.isEmpty() ? QStringLiteral("~") : dir);
    // A disabled input loses the focus to whatever comes next; the output
    // keeps it inside the console, where Ctrl+C still reaches the interrupt.
    if (executing && m_input->hasFocus())
        m_output->setFocus();
    m_input->setEnabled(!executing);
    m_input->setPlaceholderText(executing ? l10n.ssh_executing() : l10n.ssh_enterCommand());
    m_send->setEnabled(!executing);
    // The visibility test skips the constructor's call; showEvent() sets the first focus. After a
    // run it returns the focus that the output held meanwhile.
    if (!executing && isVisible())
        m_input->setFocus();
}

// Shared by Enter and the send button. The session runs its own copy of the input, so that is
// refreshed first. The returned task is not awaited: it starts at once and goes on by itself, and
// its results arrive as signals.
void SshConsoleDialog::submit()
{
    if (m_closed || m_session->isExecuting())
        return;
    m_session->setInput(m_input->text());
    m_session->submit();
}

// The flag outlives a switch to the page and back, where applyLayout() reads it to show the panel
// again.
void SshConsoleDialog::toggleSavedPanel()
{
    m_savedPanelShown = !m_savedPanelShown;
    m_savedPanel->setVisible(m_savedPanelShown);
    m_savedToggle->setIconId(m_savedPanelShown ? QVIconId::bookmark : QVIconId::bookmarkBorder);
    m_savedToggle->setIconColor(m_savedPanelShown ? kConsoleBlue : QColor(0x64, 0x74, 0x8B));
    update();
}

// Trims just as saveCurrentCommand() does, so the save controls are enabled exactly when there is
// something to save.
bool SshConsoleDialog::hasCommandToSave() const
{
    return !m_input->text().trimmed().isEmpty();
}

QCoro::Task<void> SshConsoleDialog::saveCurrentCommand()
{
    // Taken before the prompt opens, so whatever happens to the input meanwhile does not change
    // what is saved.
    const QString command = m_input->text().trimmed();
    if (command.isEmpty())
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QVInputDialog::Options options;
    options.title = l10n.ssh_saveCommand();
    options.label = l10n.ssh_commandLabel();
    options.hint = l10n.ssh_commandLabelHint();
    options.confirmLabel = l10n.common_save();
    // Accepts any text; a blank label is dropped after the prompt instead, and nothing is saved
    // then.
    options.validator = [](const QString&) { return std::optional<QString>(); };
    // The command is offered as its own label: confirming "df -h" unchanged stores it as both.
    options.initialValue = command;
    options.message = l10n.ssh_command() + QStringLiteral(": ") + command;
    // The dialog can be destroyed while the prompt is open, and this pointer then becomes null.
    QPointer<SshConsoleDialog> self(this);
    const std::optional<QString> label = co_await QVInputDialog::show(this, std::move(options));
    // The pointer has to be tested first, as m_closed is a member and must not be read from a
    // destroyed dialog. No label means the prompt was cancelled.
    if (!self || m_closed || !label || label->trimmed().isEmpty())
        co_return;
    m_saved.append(SavedCommand{label->trimmed(), command});
    persistSaved();
}

// Puts a saved command into the input for editing, without running it. An index outside the list,
// such as the -1 that row() gives for an unknown item, is ignored.
void SshConsoleDialog::useSavedCommand(int index)
{
    if (index < 0 || index >= m_saved.size())
        return;
    const QString command = m_saved.at(index).command;
    m_input->setText(command);
    m_input->setCursorPosition(int(command.size()));
    // setText() does not emit textEdited, so the session has to be told here.
    m_session->setInput(command);
    m_input->setFocus();
}

// Goes to the session directly and not through submit() above, which refuses while a command runs.
void SshConsoleDialog::runSavedCommand(int index)
{
    if (m_closed || index < 0 || index >= m_saved.size())
        return;
    // Runs even while another command is waiting; that one is then dropped.
    m_session->setInput(m_saved.at(index).command);
    m_session->submit();
}

void SshConsoleDialog::deleteSavedCommand(int index)
{
    if (index < 0 || index >= m_saved.size())
        return;
    // Every later entry moves down by one, so the rows must be rebuilt before another click: their
    // buttons hold fixed indexes. After entry 0 of three is removed, the former entry 1 gets a new
    // row with index 0.
    m_saved.removeAt(index);
    persistSaved();
}

// To be called after every change to m_saved. It stores, redraws and only then signals, so a
// listener finds the list and the rows up to date. A failed write is swallowed by save(), and the
// list in memory is still shown.
void SshConsoleDialog::persistSaved()
{
    savedCommands::save(m_store, m_session->params().server.serverId, m_saved);
    rebuildSavedList();
    Q_EMIT savedCommandsChanged();
}

void SshConsoleDialog::rebuildSavedList()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // All rows are made anew instead of being patched, which keeps row numbers and captured
    // indexes equal to positions in m_saved.
    m_savedList->clear();
    for (int i = 0; i < m_saved.size(); ++i) {
        auto* item = new QListWidgetItem(m_savedList);
        auto* row = new QWidget(m_savedList);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 4, 0, 4);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* label = plainLabel(m_saved.at(i).label, row);
        auto* command = plainLabel(m_saved.at(i).command, row);
        command->setFont(monoFont(12));
        QPalette blue = command->palette();
        blue.setColor(QPalette::WindowText, kConsoleBlue);
        command->setPalette(blue);
        texts->addWidget(label);
        texts->addWidget(command);
        layout->addLayout(texts, 1);
        layout->addWidget(new QVIconButton(
            QVIconId::play, [this, i] { runSavedCommand(i); }, l10n.ssh_run(), QVButtonSize::small,
            QVButtonVariant::ghost, row));
        layout->addWidget(new QVIconButton(
            QVIconId::deleteOutline, [this, i] { deleteSavedCommand(i); }, l10n.common_delete(),
            QVButtonSize::small, QVButtonVariant::ghost, row));
        // A list item does not take its size from the widget placed on it; without the hint the
        // two-line row would be cut off.
        item->setSizeHint(row->sizeHint());
        m_savedList->setItemWidget(item, row);
    }
    m_savedList->setVisible(!m_saved.isEmpty());
    m_noSaved->setVisible(m_saved.isEmpty());
    refreshPageSavedIcon();
}

// Copies the whole output, whatever is selected. Without a snack bar host the copy still happens,
// only the notice is left out.
void SshConsoleDialog::copyOutput()
{
    QGuiApplication::clipboard()->setText(m_session->outputText());
    if (SnackBarHost* host = SnackBarHost::of(this)) {
        SnackBar bar;
        bar.message = AppLocalizations::of(this).ssh_outputCopied();
        bar.duration = std::chrono::milliseconds(4000);
        host->showSnackBar(std::move(bar));
    }
}

void SshConsoleDialog::close()
{
    if (m_closed)
        return;
    // Set before anything else, so a second call during the closing returns at once. The session
    // is abandoned before the overlay lets go of the dialog, so no late answer is written into a
    // view on its way out.
    m_closed = true;
    m_session->abandon();
    if (OverlayHost* host = OverlayHost::of(this))
        host->close(this);
}

} // namespace quorvanth
