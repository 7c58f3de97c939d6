/*
 * Shows a one-line band in the accent colour while the notifier has an update on offer. apply()
 * decides visibility, text and labels in one place; the constructor, the notifier's changed signal
 * and language or palette changes all lead to it. Dismissing goes to the notifier, while the
 * update button runs the callback its creator passed in.
 */
#include "features/updater/widgets/update_banner.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "features/updater/providers/update_notifier.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_icon_button.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace quorvanth {

UpdateBanner::UpdateBanner(UpdateNotifier* notifier, std::function<void()> onUpdateNow, QWidget* parent)
    : QWidget(parent), m_notifier(notifier), m_icon(new QLabel(this)), m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("UpdateBanner"));
    m_text->setTextFormat(Qt::PlainText);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* updateNow = new QVButton(l10n.updater_updateNow(), QVButtonVariant::ghost, QVButtonSize::small,
                                   std::move(onUpdateNow), this);
    updateNow->setObjectName(QStringLiteral("UpdateBannerUpdateNow"));
    // A text button on the accent band: white like the band's other content.
    updateNow->setForegroundColor(QColor(Qt::white));
    m_updateNow = updateNow;
    auto* dismiss = new QVIconButton(
        QVIconId::close,
        [this] {
            if (m_notifier)
                m_notifier->dismissUpdate();
        },
        l10n.updater_dismiss(), QVButtonSize::small, QVButtonVariant::ghost, this);
    dismiss->setObjectName(QStringLiteral("UpdateBannerDismiss"));
    dismiss->setIconColor(Qt::white);
    m_dismiss = dismiss;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 8, 6);
    row->setSpacing(8);
    row->addWidget(m_icon);
    row->addWidget(m_text, 1);
    row->addWidget(updateNow);
    row->addWidget(dismiss);
    if (m_notifier)
        connect(m_notifier.data(), &NotifierBase::changed, this, &UpdateBanner::apply);
    // Comes last because apply() uses both buttons.
    apply();
}

QString UpdateBanner::text() const
{
    return m_text->text();
}

void UpdateBanner::apply()
{
    const UpdateState* state = m_notifier ? &m_notifier->state() : nullptr;
    // Any status other than available hides the band, so it goes away once a download is under
    // way.
    if (!state || state->status != UpdateStatus::available || !state->updateInfo) {
        hide();
        return;
    }
    m_icon->setPixmap(QVIcons::pixmap(QVIconId::systemUpdate, 18, Qt::white));
    // The palette is set on the child label only, so its change event does not reach changeEvent()
    // here and start a loop.
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    m_text->setPalette(pal);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_text->setText(l10n.updater_versionAvailable(state->updateInfo->version));
    m_updateNow->setLabel(l10n.updater_updateNow());
    m_dismiss->setToolTip(l10n.updater_dismiss());
    show();
    // show() does nothing for a band already visible, so a changed accent colour needs this
    // repaint.
    update();
}

void UpdateBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QVColorsExtension::of(this).accentColor());
    // Darkens the last pixel row as an edge: at a height of 36 that is row 35.
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(0, 0, 0, 40));
}

// Fetches the texts again after a language switch and repaints after a theme change.
void UpdateBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        apply();
}

} // namespace quorvanth
