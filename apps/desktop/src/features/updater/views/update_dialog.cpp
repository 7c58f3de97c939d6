/*
 * Draws the notifier's current update state as a rounded card with an icon and title, a scrolling
 * body and a row of buttons. The notifier's changed signal runs apply(), which rebuilds the body
 * and buttons from scratch, except that progress within a running download only refreshes the bar
 * and its labels. Button handlers call back into the notifier, so the next screen arrives through
 * that signal and not from the handler. The dialog only asks to be closed, through closeRequested;
 * show() links that signal to the overlay host, and code that builds the dialog directly must
 * connect it itself.
 */
#include "features/updater/views/update_dialog.h"

#include "core/layout/circular_progress.h"
#include "core/layout/overlay_host.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "core/utils/byte_format.h"
#include "features/updater/providers/update_notifier.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_progress_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvanth {
namespace {

// The height cap is used twice, as the widget's maximum and as the upper bound in sizeHint();
// taller content scrolls in the body.
constexpr int kWidth = 450;
constexpr int kMaxHeight = 500;

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    return line;
}

// Empties a layout but keeps the layout itself for reuse. Widgets go through deleteLater() because
// a rebuild can start inside the click handler of a button being removed, and that button must
// outlive its handler. Deleting an item does not delete its widget, so each needs its own release.
// A nested layout is its own item and goes with the delete below; a stretch has neither widget nor
// layout.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        else if (QLayout* inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

} // namespace

// Builds the frame that stays for the dialog's life; later only the contents of m_bodyLayout and
// m_buttons are replaced. m_body starts without a parent and m_buttons without a widget, until
// setWidget() and setLayout() below give them their owners.
UpdateDialog::UpdateDialog(UpdateNotifier* notifier, QWidget* parent)
    : QWidget(parent), m_notifier(notifier), m_headerIcon(new QLabel(this)), m_title(new QLabel(this)),
      m_body(new QWidget), m_bodyLayout(new QVBoxLayout(m_body)), m_buttons(new QHBoxLayout),
      m_buttonRow(new QWidget(this))
{
    setObjectName(QStringLiteral("UpdateDialog"));
    setFixedWidth(kWidth);
    setMaximumHeight(kMaxHeight);
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 20, 24, 16);
    header->setSpacing(12);
    header->addWidget(m_headerIcon);
    header->addWidget(m_title, 1);
    column->addLayout(header);
    column->addWidget(separator(this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_body);
    m_bodyLayout->setContentsMargins(24, 16, 24, 16);
    m_bodyLayout->setSpacing(10);
    column->addWidget(scroll, 1);
    column->addWidget(separator(this));
    m_buttons->setContentsMargins(24, 12, 24, 16);
    m_buttons->setSpacing(8);
    m_buttonRow->setLayout(m_buttons);
    column->addWidget(m_buttonRow);

    if (m_notifier)
        connect(m_notifier.data(), &NotifierBase::changed, this, &UpdateDialog::apply);
    // Draws the state as it is now, since the signal tells only of later changes. With a null
    // notifier this returns at once and leaves title, body and buttons empty.
    apply();
}

// Finishes at once, with no dialog built, when the context has no overlay host. Otherwise it stays
// suspended in host->show() while the buttons' closeRequested is what asks the host to close the
// dialog.
QCoro::Task<void> UpdateDialog::show(QWidget* context, UpdateNotifier* notifier)
{
    OverlayHost* host = OverlayHost::of(context);
    if (!host)
        co_return;
    auto* dialog = new UpdateDialog(notifier);
    // The handler reaches the host through a QPointer, so a close request made after the host is
    // gone does nothing.
    QPointer<OverlayHost> guard(host);
    connect(dialog, &UpdateDialog::closeRequested, host, [guard, dialog] {
        if (guard)
            guard->close(dialog);
    });
    OverlayHost::Options options;
    options.barrierDismissible = false;
    co_await host->show(dialog, options);
}

// Keeps the height between 200 and 500 pixels: a layout that asks for 120 gets 200, one that asks
// for 800 gets 500.
QSize UpdateDialog::sizeHint() const
{
    const QSize hint = QWidget::sizeHint();
    return {kWidth, std::min(std::max(hint.height(), 200), kMaxHeight)};
}

void UpdateDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QVColorsExtension& colors = QVColorsExtension::of(this);
    painter.setPen(colors.borderColor());
    painter.setBrush(palette().color(QPalette::Window));
    // The half-pixel inset puts the one-pixel border on pixel centres, so antialiasing does not
    // smear it over two rows or cut it off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// Brings the whole dialog in line with the notifier's state. m_shownStatus is -1 until something
// has been drawn, so a dialog opened in the middle of a download still gets a full build first,
// and with it the bar that later progress events move.
void UpdateDialog::apply()
{
    if (!m_notifier)
        return;
    const UpdateState& state = m_notifier->state();
    // Progress events only move the bar; anything else redraws the dialog.
    if (int(state.status) == m_shownStatus && state.status == UpdateStatus::downloading) {
        updateProgress();
        return;
    }
    m_shownStatus = int(state.status);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QVColorsExtension& colors = QVColorsExtension::of(this);
    // These defaults serve idle, checking and upToDate, which leave the switch without changing
    // them.
    QVIconId icon = QVIconId::checkCircle;
    QColor color = colors.successColor();
    QString title = l10n.updater_upToDate();
    switch (state.status) {
    case UpdateStatus::available:
        icon = QVIconId::systemUpdate, color = colors.accentColor(), title = l10n.updater_available();
        break;
    case UpdateStatus::downloading:
        icon = QVIconId::download, color = colors.accentColor(), title = l10n.updater_downloading();
        break;
    case UpdateStatus::readyToInstall:
        icon = QVIconId::installDesktop, color = colors.successColor(), title = l10n.updater_ready();
        break;
    case UpdateStatus::installing:
        icon = QVIconId::sync, color = colors.accentColor(), title = l10n.updater_installing();
        break;
    case UpdateStatus::error:
        // The commas make each branch a single statement, which is what lets the if and else go
        // without braces; a semicolon in their place would cut the branch short.
        if (state.isManualInstall())
            icon = QVIconId::fileMove, color = colors.accentColor(),
            title = l10n.updater_manualInstallTitle();
        else
            icon = QVIconId::error, color = colors.errorColor(), title = l10n.updater_error();
        break;
    case UpdateStatus::idle:
    case UpdateStatus::checking:
    case UpdateStatus::upToDate:
        break;
    }
    m_headerIcon->setPixmap(QVIcons::pixmap(icon, 28, color));
    m_title->setText(title);
    rebuildBody();
    rebuildButtons();
    // New contents can change the size hint, so it is invalidated before the host is asked to
    // centre the dialog again. The constructor comes through here too, before show() has handed
    // the dialog to a host.
    updateGeometry();
    OverlayHost::recentre(this);
}

QLabel* UpdateDialog::addText(const QString& text, bool centred)
{
    auto* label = new QLabel(m_body);
    // Outside text (errors, release notes) is never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    if (centred)
        label->setAlignment(Qt::AlignHCenter);
    m_bodyLayout->addWidget(label);
    return label;
}

void UpdateDialog::addInfoRow(const QString& label, const QString& value)
{
    auto* text = addText(label + QStringLiteral(": ") + value);
    QFont font = text->font();
    font.setWeight(QFont::Medium);
    text->setFont(font);
}

// Relies on apply() having checked that the notifier exists.
void UpdateDialog::rebuildBody()
{
    clearLayout(m_bodyLayout);
    // These point at widgets just scheduled for deletion. updateProgress() takes a null m_bar to
    // mean that no download screen is up, so they must be reset with the layout.
    m_bar = nullptr;
    m_sizes = m_percent = nullptr;
    const UpdateState& state = m_notifier->state();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QVColorsExtension& colors = QVColorsExtension::of(this);
    auto bigIcon = [&](QVIconId icon, const QColor& color) {
        auto* label = new QLabel(m_body);
        label->setPixmap(QVIcons::pixmap(icon, 48, color));
        label->setAlignment(Qt::AlignHCenter);
        m_bodyLayout->addWidget(label);
    };
    switch (state.status) {
    case UpdateStatus::error:
        if (state.isManualInstall()) {
            bigIcon(QVIconId::fileMove, colors.accentColor());
            addText(l10n.updater_manualInstallHint(), true);
        } else {
            bigIcon(QVIconId::error, colors.errorColor());
            addText(state.error.value_or(l10n.updater_unknownError()), true);
        }
        break;
    case UpdateStatus::downloading:
        m_bar = new QVProgressBar(0.0, QVProgressBarVariant::normal, 6, m_body);
        m_bodyLayout->addWidget(m_bar);
        m_sizes = addText({});
        m_percent = addText({});
        // Must follow the creation of the bar and both labels: updateProgress() tests only m_bar
        // but writes to all three.
        updateProgress();
        break;
    case UpdateStatus::installing: {
        auto* spinner = new CircularProgress(32, 3, m_body);
        spinner->setObjectName(QStringLiteral("UpdateDialogInstallingSpinner"));
        spinner->setColor(colors.accentColor());
        m_bodyLayout->addWidget(spinner, 0, Qt::AlignHCenter);
        addText(l10n.updater_installing(), true);
        break;
    }
    case UpdateStatus::readyToInstall:
        bigIcon(QVIconId::checkCircle, colors.successColor());
        addText(l10n.updater_downloadComplete(), true);
        break;
    case UpdateStatus::idle:
    case UpdateStatus::checking:
    case UpdateStatus::available:
    case UpdateStatus::upToDate:
        // Without update details there is nothing to list, and the header alone carries the
        // message.
        if (!state.updateInfo)
            break;
        addInfoRow(l10n.updater_newVersion(), state.updateInfo->version);
        addInfoRow(l10n.updater_currentVersion(), state.updateInfo->currentVersion);
        if (const auto size = state.updateInfo->humanFileSize())
            addInfoRow(l10n.updater_downloadSize(), *size);
        if (state.updateInfo->releaseNotes) {
            addText(l10n.updater_whatsNew());
            // Release notes are plain text: the HTML form is never rendered.
            QLabel* notes = addText(*state.updateInfo->releaseNotes);
            notes->setObjectName(QStringLiteral("UpdateDialogReleaseNotes"));
            notes->setAutoFillBackground(true);
            notes->setMargin(8);
        }
        if (state.updateInfo->isMandatory)
            addText(l10n.updater_mandatory())->setObjectName(QStringLiteral("UpdateDialogMandatory"));
        break;
    }
    // Takes up the spare height so that short contents stay at the top.
    m_bodyLayout->addStretch(1);
}

// Until the first report arrives a default UpdateProgress stands in, so the bar and labels are
// filled from the start.
void UpdateDialog::updateProgress()
{
    if (!m_bar || !m_notifier)
        return;
    const UpdateProgress progress = m_notifier->state().progress.value_or(UpdateProgress{});
    m_bar->setValue(progress.fraction());
    m_sizes->setText(ByteFormat::size(progress.bytesReceived) + QStringLiteral(" / ") +
                     ByteFormat::size(progress.totalBytes));
    m_percent->setText(progress.progressPercent());
}

void UpdateDialog::rebuildButtons()
{
    clearLayout(m_buttons);
    m_buttons->addStretch(1);
    const UpdateState& state = m_notifier->state();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Handlers hold their own copy of this pointer and test it when pressed, as the notifier may
    // be destroyed while the dialog is still up.
    QPointer<UpdateNotifier> notifier = m_notifier;
    auto add = [&](const QString& text, QVButtonVariant variant, std::function<void()> onPressed,
                   std::optional<QVIconId> icon = std::nullopt) {
        auto* button = new QVButton(text, variant, QVButtonSize::medium, std::move(onPressed), m_buttonRow);
        button->setIcon(icon);
        m_buttons->addWidget(button);
    };
    // Shared by Later and Cancel: the notifier is told first, then the dialog asks to be closed.
    auto dismissAndClose = [this, notifier] {
        if (notifier)
            notifier->dismissUpdate();
        Q_EMIT closeRequested();
    };
    const bool mandatory = state.updateInfo && state.updateInfo->isMandatory;
    switch (state.status) {
    case UpdateStatus::available:
        // A mandatory update gets no Later button. As a click outside does not close the dialog
        // either, download is then the only choice offered.
        if (!mandatory)
            add(l10n.updater_later(), QVButtonVariant::ghost, dismissAndClose);
        add(
            l10n.updater_download(), QVButtonVariant::primary,
            [notifier] {
                if (notifier)
                    notifier->downloadUpdate();
            },
            QVIconId::download);
        break;
    case UpdateStatus::downloading:
        add(l10n.common_cancel(), QVButtonVariant::ghost, dismissAndClose);
        break;
    case UpdateStatus::readyToInstall:
        if (!mandatory)
            add(l10n.updater_later(), QVButtonVariant::ghost, dismissAndClose);
        add(
            l10n.updater_install(), QVButtonVariant::primary,
            [notifier] {
                if (notifier)
                    notifier->installUpdate();
            },
            QVIconId::installDesktop);
        break;
    // The row holds no button during an install, so the user can neither close the dialog nor
    // start a second install from it until the state changes.
    case UpdateStatus::installing: {
        auto* spinner = new CircularProgress(16, 2, m_buttonRow);
        spinner->setObjectName(QStringLiteral("UpdateDialogFooterSpinner"));
        m_buttons->addWidget(spinner);
        break;
    }
    case UpdateStatus::error:
        add(l10n.common_close(), QVButtonVariant::ghost, [this, notifier] {
            if (notifier)
                notifier->clearError();
            Q_EMIT closeRequested();
        });
        // Retry begins again with a new check, whichever step failed, and leaves the dialog open
        // to show the result. The manual-install case gets the same two buttons.
        add(
            l10n.common_retry(), QVButtonVariant::primary,
            [notifier] {
                if (notifier)
                    notifier->checkForUpdates(false);
            },
            QVIconId::refresh);
        break;
    case UpdateStatus::idle:
    case UpdateStatus::checking:
    case UpdateStatus::upToDate:
        add(l10n.common_close(), QVButtonVariant::primary, [this] { Q_EMIT closeRequested(); });
        break;
    }
}

QString UpdateDialog::titleText() const
{
    return m_title->text();
}

// Icon labels hold a pixmap and have empty text, so they are left out; the bar, the spinner and
// the stretch fail the cast.
QStringList UpdateDialog::bodyTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_bodyLayout->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(m_bodyLayout->itemAt(i)->widget());
            label && !label->text().isEmpty())
            texts << label->text();
    return texts;
}

// The stretch has no widget and the footer spinner is not a QVButton, so the list is empty during
// an install.
QStringList UpdateDialog::buttonTexts() const
{
    QStringList texts;
    for (int i = 0; i < m_buttons->count(); ++i)
        if (auto* button = qobject_cast<QVButton*>(m_buttons->itemAt(i)->widget()))
            texts << button->label();
    return texts;
}

// Compares with the whole label in the language shown and presses the first match. It returns
// straight after click() because the handler may have rebuilt m_buttons, which would leave the
// loop's index meaningless.
bool UpdateDialog::press(const QString& text)
{
    for (int i = 0; i < m_buttons->count(); ++i)
        if (auto* button = qobject_cast<QVButton*>(m_buttons->itemAt(i)->widget());
            button && button->label() == text) {
            button->click();
            return true;
        }
    return false;
}

} // namespace quorvanth
