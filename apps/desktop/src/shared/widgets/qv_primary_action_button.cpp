/*
 * Paints a call-to-action button whose fill and glow both follow the hover value of its tappable
 * base. The fill is worked out at each paint, while the glow lives in a graphics effect and has to
 * be updated whenever the hover value or the theme changes. A Look supplies the measures for
 * layout and glow and is fixed at construction.
 */
#include "shared/widgets/qv_primary_action_button.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_theme.h"
#include "core/theme/qv_typography.h"
#include "shared/widgets/qv_focus_ring.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_text.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace quorvanth {

QVPrimaryActionButton::Look QVPrimaryActionButton::emptyStateLook()
{
    // Everything but the text style keeps the defaults of Look.
    Look look;
    look.textStyle = QVTypography::labelLarge();
    return look;
}

QVPrimaryActionButton::QVPrimaryActionButton(const QString& label, std::function<void()> onTap, Look look,
                                             QWidget* parent)
    : QVTappable(std::move(onTap), OtherClicks::kept, parent), m_look(std::move(look)),
      m_glow(new QGraphicsDropShadowEffect(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(m_look.padding);
    row->setSpacing(0);
    m_label = new QVText(
        label, m_look.textStyle, [](const QVColorsExtension&) { return QColor(Qt::white); }, this);
    m_label->setAlignment(Qt::AlignCenter);
    // In a full-width button, stretches at both ends centre the icon and label as a group.
    if (m_look.fullWidth) {
        m_label->setWrapBetweenWordsOnly(true);
        row->addStretch();
    }
    row->addWidget(
        new QVGlyph(
            m_look.icon, m_look.iconSize, [](const QVColorsExtension&) { return QColor(Qt::white); }, this),
        0, Qt::AlignVCenter);
    row->addSpacing(m_look.gap);
    row->addWidget(m_label, m_look.fullWidth ? 1 : 0, Qt::AlignVCenter);
    if (m_look.fullWidth) {
        // Centred while it fits; a long label wraps instead of widening.
        row->setStretch(row->indexOf(m_label), 0);
        row->addStretch();
    }
    // A minimum and not a fixed height, so a taller label can still make the button grow.
    setMinimumHeight(m_look.minHeight);
    setSizePolicy(m_look.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The widget takes ownership of the effect and renders through it, so the glow is drawn around
    // whatever paintEvent and the children draw.
    setGraphicsEffect(m_glow);
    updateGlow();
    // The effect stores a finished colour, so it would keep the old accent after a theme change.
    connect(QVTheme::instance(), &QVTheme::changed, this, [this] { updateGlow(); });
}

void QVPrimaryActionButton::setLabel(const QString& label)
{
    m_label->setText(label);
}

void QVPrimaryActionButton::updateGlow()
{
    // Moves linearly from rest to hover. With the default Look and t = 0.5 the opacity is 0.3, the
    // offset 2 + (4 - 2) * 0.5 = 3 and the blur 8 + (12 - 8) * 0.5 = 10.
    const qreal t = hoverValue();
    const QColor accent = QVColorsExtension::of(this).accentColor();
    m_glow->setColor(QVColors::withOpacity(accent, 0.2 + 0.2 * t));
    m_glow->setOffset(0, m_look.restOffset + (m_look.hoverOffset - m_look.restOffset) * t);
    m_glow->setBlurRadius(m_look.restBlur + (m_look.hoverBlur - m_look.restBlur) * t);
}

void QVPrimaryActionButton::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QVFocusRing* ring = focusRing();
    QPainterPath shape;
    // The ring decides the box and radius of the fill, but is itself painted against the full
    // rect, after the fill.
    const qreal radius = ring->contentRadius(QVSpacing::borderRadiusMd);
    shape.addRoundedRect(ring->contentBox(QRectF(rect())), radius, radius);
    p.fillPath(shape, QVColors::lerp(colors.accentColor(), colors.pick(QVColors::accentHover), hoverValue()));
    ring->paint(p, QRectF(rect()), QVSpacing::borderRadiusMd);
}

} // namespace quorvanth
