/*
 * Lays an icon and a wrapping text on a band filled with the error colour. applyLook sets the
 * icon, text colour and wording together, once from the constructor and again from changeEvent
 * when the language or palette changes. The band's own colour is looked up at each paint.
 */
#include "core/layout/engine_unavailable_banner.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace quorvanth {

EngineUnavailableBanner::EngineUnavailableBanner(QWidget* parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("EngineUnavailableBanner"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    QFont font = m_text->font();
    font.setPixelSize(12);
    m_text->setFont(font);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    // Aligned to the top, so the icon stays beside the first line when the text wraps.
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    applyLook();
}

// The theme's colour scheme has no error container, so the band is the error
// colour itself with the on-error colour on it.
void EngineUnavailableBanner::applyLook()
{
    const QColor onError = QVColorsExtension::of(this).pick(QVColors::onError);
    m_icon->setPixmap(QVIcons::pixmap(QVIconId::errorOutline, 18, onError));
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, onError);
    // The palette change this causes is sent to the label, not to the banner, so changeEvent does
    // not call applyLook again.
    m_text->setPalette(pal);
    m_text->setText(AppLocalizations::of(this).app_engineUnavailable());
    update();
}

void EngineUnavailableBanner::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QVColorsExtension::of(this).errorColor());
}

void EngineUnavailableBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        applyLook();
}

} // namespace quorvanth
