/*
 * Drives one screen with three views (generating, failed, key shown) from a few flags and the
 * optional key. The constructor builds all the views up front and then starts generate(), which
 * awaits the callback and stores either the key or the failed flag. Ticking the box, copying and
 * the copy timer each change a flag and call refresh(), which turns the state into visibility,
 * texts and handlers. Since refresh() uses the widgets without null checks, it may run only once
 * they all exist. Continue and both skip controls end in done(), and the destructor wipes the key.
 */
#include "features/auth/views/recovery_key_setup_screen.h"

#include "core/layout/adaptive_context.h"
#include "core/layout/circular_progress.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "core/utils/clock.h"
#include "features/auth/widgets/auth_error_banner.h"
#include "features/auth/widgets/auth_primary_button.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// The box around the key: subtle surface and a thin divider-coloured border.
class KeyBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QVColorsExtension c = QVColorsExtension::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.borderColor(), 1));
        p.setBrush(c.pick(QVColors::surface));
        // Moving the edges in by half a pixel puts the 1-pixel pen on whole pixels. At a width of
        // 100 the line runs at 0.5 and 99.5, so it covers 0 to 1 and 99 to 100 and nothing is cut
        // off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// Takes bodyMedium and changes a local copy of it: a fixed-width family and wider letter spacing
// keep the characters apart for reading or copying by hand. Only the compact layout also changes
// the height factor.
QVTextStyle keyStyle(bool compact)
{
    QVTextStyle style = QVTypography::bodyMedium();
    style.family = QStringLiteral("JetBrainsMono");
    style.letterSpacing = 1.2;
    if (compact)
        style.height = 1.6;
    return style;
}

} // namespace

RecoveryKeySetupScreen::RecoveryKeySetupScreen(Callbacks callbacks, TimerSource* timers, QWidget* parent)
    : AuthScreenBase(480, parent), m_callbacks(std::move(callbacks)), m_timers(timers)
{
    addHeaderIcon(QVIconId::key);
    addGap(24);
    m_title = addTitle();
    addGap(8);
    m_subtitle = addSubtitle();
    addGap(32);

    // Generating.
    m_generating = new QWidget(column());
    auto* generating = new QVBoxLayout(m_generating);
    generating->setContentsMargins(0, 0, 0, 0);
    generating->setSpacing(16);
    m_spinner = new CircularProgress(32, 3, m_generating);
    generating->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_generatingText = new QVText(
        QString(), QVTypography::bodySmall(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, m_generating);
    m_generatingText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    wrapInColumn(m_generatingText);
    generating->addWidget(m_generatingText);
    content()->addWidget(m_generating);

    // Failed.
    m_failedView = new QWidget(column());
    auto* failed = new QVBoxLayout(m_failedView);
    failed->setContentsMargins(0, 0, 0, 0);
    failed->setSpacing(0);
    // There is no dismiss callback, so the banner has no close button; retry and skip are the ways
    // on. Its gap below is 0 because the layout adds its own 24 pixels next.
    m_banner = new AuthErrorBanner({}, m_failedView, 0);
    failed->addWidget(m_banner);
    failed->addSpacing(24);
    // The guard stops a second generation from running beside one still in progress, as each run
    // calls the callback, which makes and uploads a key.
    m_retry = new QVButton(QString(), QVButtonVariant::primary, QVButtonSize::medium, [this] {
        if (!m_isGenerating)
            generate();
    });
    failed->addWidget(new AuthPrimaryButton(m_retry, m_failedView));
    failed->addSpacing(12);
    m_failedSkip = new QVButton(
        QString(), QVButtonVariant::ghost, QVButtonSize::medium, [this] { done(); }, m_failedView);
    m_failedSkip->setFullWidth(true);
    failed->addWidget(m_failedSkip);
    content()->addWidget(m_failedView);

    // Shown.
    m_shown = new QWidget(column());
    auto* shown = new QVBoxLayout(m_shown);
    shown->setContentsMargins(0, 0, 0, 0);
    shown->setSpacing(0);
    m_warning = new AuthNoticeBox(AuthNoticeBox::Kind::warning, false, m_shown);
    shown->addWidget(m_warning);
    shown->addSpacing(24);
    m_keyCaption = new QVText(
        QString(), QVTypography::labelSmall(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, m_shown);
    shown->addWidget(m_keyCaption);
    shown->addSpacing(8);
    m_keyBox = new KeyBox(m_shown);
    auto* boxRow = new QHBoxLayout(m_keyBox);
    boxRow->setContentsMargins(16, 12, 8, 12);
    boxRow->setSpacing(8);
    m_keyLabel = new QLabel(m_keyBox);
    // Plain text makes the label show the key literally; by default QLabel may take a text for
    // rich text and interpret it.
    m_keyLabel->setTextFormat(Qt::PlainText);
    m_keyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_keyLabel->setWordWrap(true);
    boxRow->addWidget(m_keyLabel, 1);
    // This icon and the full-width button below do the same job. Both are built here, and
    // refresh() shows the one that fits the layout, so state changes must be applied to both.
    m_copyIcon = new QVIconButton(
        QVIconId::contentCopy, [this] { copy(); }, QString(), QVButtonSize::small, QVButtonVariant::ghost,
        m_keyBox);
    boxRow->addWidget(m_copyIcon, 0, Qt::AlignVCenter);
    shown->addWidget(m_keyBox);
    m_copyButton = new QVButton(
        QString(), QVButtonVariant::secondary, QVButtonSize::medium, [this] { copy(); }, m_shown);
    m_copyButton->setFullWidth(true);
    shown->addSpacing(12);
    shown->addWidget(m_copyButton);
    shown->addSpacing(16);

    m_confirmRow = new QWidget(m_shown);
    m_confirmRow->setCursor(Qt::PointingHandCursor);
    auto* confirmRow = new QHBoxLayout(m_confirmRow);
    confirmRow->setContentsMargins(0, 4, 0, 4);
    confirmRow->setSpacing(12);
    m_confirm = new QCheckBox(m_confirmRow);
    // The refresh() here calls setChecked() with the value just stored. QCheckBox emits toggled
    // only on a real change, so this does not loop.
    connect(m_confirm, &QCheckBox::toggled, this, [this](bool on) {
        m_confirmed = on;
        refresh();
    });
    confirmRow->addWidget(m_confirm, 0, Qt::AlignTop);
    m_confirmText = new QVText(
        QString(), QVTypography::bodyMedium(),
        [](const QVColorsExtension& c) { return c.textPrimaryColor(); }, m_confirmRow);
    m_confirmText->setWordWrap(true);
    confirmRow->addWidget(m_confirmText, 1);
    // The text needs the filter as well as the row, because a click on it is delivered to the text
    // widget first. The checkbox is left out, since it handles its own clicks.
    m_confirmRow->installEventFilter(this);
    m_confirmText->installEventFilter(this);
    shown->addWidget(m_confirmRow);
    shown->addSpacing(24);

    m_continue = new AuthPrimaryButton(
        new QVButton(QString(), QVButtonVariant::primary, QVButtonSize::medium, [this] { done(); }), m_shown);
    shown->addWidget(m_continue);
    shown->addSpacing(12);
    m_skip = new AuthLinkButton(
        QString(), AuthLinkButton::Tone::faint, [this] { done(); }, std::nullopt, true);
    shown->addWidget(m_skip, 0, Qt::AlignHCenter);
    content()->addWidget(m_shown);

    // The chain spans the failed and the shown view. Qt skips hidden widgets when tabbing, so one
    // chain serves both. The key label is in it because its text can be selected by keyboard.
    setTabChain({m_retry, m_failedSkip, m_keyLabel, m_copyIcon, m_copyButton, m_confirm, m_continue->button(),
                 m_skip});
    // These two calls come last: generate() runs inside the constructor up to its first
    // suspension, and a callback that finishes at once would take it through to its final
    // refresh().
    refresh();
    generate();
}

// The child widgets are deleted later, by the QWidget base destructor, so wipeKey() can still use
// the key label here.
RecoveryKeySetupScreen::~RecoveryKeySetupScreen()
{
    wipeKey();
}

// Clears the label in any case, and overwrites the key before dropping it if there is one. After a
// failed or unfinished generation there is no stored key and only the label is touched.
void RecoveryKeySetupScreen::wipeKey()
{
    // Drop every other reference first, so the overwrite hits the one buffer
    // left instead of detaching a copy.
    m_keyLabel->setText(QString());
    if (m_recoveryKey) {
        m_recoveryKey->fill(QLatin1Char('0'));
        m_recoveryKey.reset();
    }
}

// Reads the label and not m_recoveryKey, so the key appears here only after a refresh() has put it
// there.
QString RecoveryKeySetupScreen::shownKey() const
{
    return m_keyLabel->text();
}

QWidget* RecoveryKeySetupScreen::copyControl() const
{
    // The two button classes are different pointer types, so one branch is cast to QWidget* to
    // give the conditional a common type.
    return AdaptiveContext::isCompact(*this) ? static_cast<QWidget*>(m_copyButton) : m_copyIcon;
}

void RecoveryKeySetupScreen::refresh()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool compact = AdaptiveContext::isCompact(*this);
    m_title->setText(l10n.auth_recoveryKey_setupTitle());
    m_subtitle->setText(l10n.auth_recoveryKey_setupSubtitle());
    // The three visibility conditions exclude one another: generating wins, then failed, then
    // shown, which also needs a key. A new flag must keep them exclusive, or two views would be
    // stacked in the column.
    m_generating->setVisible(m_isGenerating);
    m_spinner->setColor(QVColorsExtension::of(this).accentColor());
    m_generatingText->setText(l10n.auth_recoveryKey_generating());

    m_failedView->setVisible(!m_isGenerating && m_failed);
    m_banner->setMessage(l10n.auth_recoveryKey_failed());
    m_retry->setLabel(l10n.auth_recoveryKey_retry());
    m_failedSkip->setLabel(l10n.auth_recoveryKey_skip());

    m_shown->setVisible(!m_isGenerating && !m_failed && m_recoveryKey.has_value());
    m_warning->setTexts(l10n.auth_recoveryKey_warningTitle(), l10n.auth_recoveryKey_warningBody());
    m_keyCaption->setText(l10n.auth_recoveryKey_label());
    m_keyLabel->setAccessibleName(l10n.auth_recoveryKey_label());
    // Refreshes also come from resizes and the copy timer; comparing first leaves the label alone
    // when it already shows the key.
    if (m_recoveryKey && m_keyLabel->text() != *m_recoveryKey)
        m_keyLabel->setText(*m_recoveryKey);
    const QVTextStyle style = keyStyle(compact);
    m_keyLabel->setFont(style.font());
    m_keyLabel->setAlignment(compact ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    m_keyLabel->setMinimumHeight(style.lineHeight());

    // Text and icon both follow m_copied and go to both copy controls, so the "copied" mark
    // survives a layout change within the 2 seconds.
    const QString copyText = m_copied ? l10n.auth_recoveryKey_copied() : l10n.auth_recoveryKey_copy();
    const QVIconId copyIcon = m_copied ? QVIconId::check : QVIconId::contentCopy;
    const QVColorsExtension colors = QVColorsExtension::of(this);
    m_copyIcon->setVisible(!compact);
    m_copyIcon->setIconId(copyIcon);
    m_copyIcon->setIconColor(m_copied ? colors.successColor() : colors.textSecondaryColor());
    m_copyIcon->setToolTip(copyText);
    m_copyIcon->setAccessibleName(copyText);
    m_copyButton->setVisible(compact);
    m_copyButton->setLabel(copyText);
    m_copyButton->setIcon(copyIcon);

    m_confirm->setChecked(m_confirmed);
    m_confirm->setAccessibleName(l10n.auth_recoveryKey_confirmLabel());
    m_confirmText->setText(l10n.auth_recoveryKey_confirmLabel());
    QVButton* button = m_continue->button();
    button->setLabel(l10n.auth_recoveryKey_continue());
    // Until the box is ticked the button holds an empty function, so it has no way to reach
    // done(). This replaces the handler given in the constructor, whose own refresh() runs before
    // a user can press anything.
    button->setOnPressed(m_confirmed ? std::function<void()>([this] { done(); }) : std::function<void()>());
    m_skip->setLabel(l10n.auth_recoveryKey_skip());
}

// The compact state is read afresh in refresh(), so a resize is what swaps the copy controls and
// the key's alignment.
void RecoveryKeySetupScreen::resizeEvent(QResizeEvent* event)
{
    AuthScreenBase::resizeEvent(event);
    refresh();
}

bool RecoveryKeySetupScreen::eventFilter(QObject* watched, QEvent* event)
{
    // A tap anywhere on the row flips the box, not only on the box itself.
    if ((watched == m_confirmRow || watched == m_confirmText) &&
        event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Toggling the box goes through its toggled signal, which updates m_confirmed. Returning
        // true ends the event here, so a release on the text does not travel on to the row and
        // flip the box back.
        m_confirm->toggle();
        return true;
    }
    return AuthScreenBase::eventFilter(watched, event);
}

// Runs one attempt, for the first showing and for each retry. Resetting m_failed first lets a
// retry leave the failed view while it waits.
QCoro::Task<> RecoveryKeySetupScreen::generate()
{
    m_isGenerating = true;
    m_failed = false;
    refresh();
    if (!m_callbacks.setupRecoveryKey)
        co_return;
    // The screen may be deleted during the await. The guard detects that, and the local copy of
    // the callback keeps the callable alive even when m_callbacks is gone with the screen.
    QPointer<RecoveryKeySetupScreen> self(this);
    auto setup = m_callbacks.setupRecoveryKey;
    std::optional<QString> key;
    try {
        key = co_await setup();
    } catch (...) {
        // Treated as a failed generation.
    }
    // From here only locals may be used. The destructor ran before this key arrived and could not
    // wipe it, so it is overwritten here.
    if (!self) {
        if (key)
            key->fill(QLatin1Char('0'));
        co_return;
    }
    m_isGenerating = false;
    // Having a value is what counts as success, even for an empty text. No value, whether returned
    // or left by an exception, leads to the failed view.
    if (key)
        m_recoveryKey = std::move(key);
    else
        m_failed = true;
    refresh();
}

// Does nothing before a key exists. Otherwise the mark is set at once and cleared by the timer;
// copying again stores a new timer handle in place of the earlier one.
void RecoveryKeySetupScreen::copy()
{
    if (!m_recoveryKey)
        return;
    QGuiApplication::clipboard()->setText(*m_recoveryKey, QClipboard::Clipboard);
    m_copied = true;
    refresh();
    QPointer<RecoveryKeySetupScreen> self(this);
    m_copiedTimer = m_timers->singleShot(std::chrono::seconds(2), [self] {
        if (!self)
            return;
        self->m_copied = false;
        self->refresh();
    });
}

// Does not check m_confirmed, as the skip controls come here too; the tick is enforced only by the
// handler refresh() gives Continue.
void RecoveryKeySetupScreen::done()
{
    if (m_callbacks.onDone)
        m_callbacks.onDone();
}

} // namespace quorvanth
