/*
 * Draws an outlined button whose colours all follow one hover value. That value blends the border,
 * icon and label towards the accent colour and fades in the background. The frame is painted by
 * the button itself, the icon and label by child widgets.
 */
#include "features/onboarding/widgets/welcome_secondary_button.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_typography.h"
#include "shared/widgets/qv_focus_ring.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace quorvanth {

WelcomeSecondaryButton::WelcomeSecondaryButton(const QString& label, std::function<void()> onTap,
                                               QWidget* parent)
    : QVTappable(std::move(onTap), OtherClicks::kept, parent)
{
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(0);
    // Together with the stretch at the end, this keeps the icon and label centred as a pair.
    row->addStretch();
    m_icon = new QVGlyph(
        QVIconId::cloudSyncOutlined, 20,
        [this](const QVColorsExtension& c) {
            return QVColors::lerp(c.textSecondaryColor(), c.accentColor(), hoverValue());
        },
        this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    m_label = new QVText(
        label, QVTypography::bodyMedium(),
        [this](const QVColorsExtension& c) {
            return QVColors::lerp(c.textPrimaryColor(), c.accentColor(), hoverValue());
        },
        this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWrapBetweenWordsOnly(true);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addStretch();
}

void WelcomeSecondaryButton::setLabel(const QString& label)
{
    m_label->setText(label);
}

void WelcomeSecondaryButton::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    const qreal t = hoverValue();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QVFocusRing* ring = focusRing();
    QPainterPath shape;
    const qreal radius = ring->contentRadius(QVSpacing::borderRadiusMd);
    // A 1 px pen is centred on its path, so moving the path in by half a pixel puts the line on
    // whole pixels and inside the box.
    shape.addRoundedRect(ring->contentBox(QRectF(rect())).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // With t at 0 the fill is fully transparent; at 0.5 it has 5 % opacity.
    p.fillPath(shape, QVColors::withOpacity(colors.accentColor(), 0.10 * t));
    p.setPen(QPen(QVColors::lerp(colors.borderColor(), colors.accentColor(), t), 1));
    p.drawPath(shape);
    // Painted last, so the ring lies above the fill and the border.
    ring->paint(p, QRectF(rect()), QVSpacing::borderRadiusMd);
}

} // namespace quorvanth
