/*
 * Draws a card around one child widget, with its look worked out by a single function of variant,
 * selection, hover, tap action and theme. The card asks that function at three points: for the
 * content margins, for the drop shadow and for painting. Margins and shadow are stored on the
 * widget, so a change of selection must apply them again, and a theme change must renew the
 * shadow. Hover only shifts the background, blended at paint time.
 */
#include "shared/widgets/qv_card.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_theme.h"
#include "shared/widgets/qv_focus_ring.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvanth {

QVCardDecoration qvCardDecoration(QVCardVariant variant, bool isSelected, bool hovered, bool hasOnTap,
                                  bool dark)
{
    // Takes the dark colour first and the light one second.
    auto pick = [dark](QRgb d, QRgb l) { return QColor::fromRgba(dark ? d : l); };
    QVCardDecoration look;
    switch (variant) {
    case QVCardVariant::outlined:
        look = {pick(0xFF161B22, 0xFFFFFFFF), 1, QVColors::border.of(dark), std::nullopt};
        break;
    case QVCardVariant::elevated:
        look.background = pick(0xFF21262D, 0xFFFFFFFF);
        if (dark) {
            // In the dark theme an outline sets the raised card apart; in the light one a shadow
            // does, with alpha qRound(20.4) = 20.
            look.borderWidth = 1;
            look.borderColor = QVColors::border.of(dark);
        } else {
            look.shadow = QVCardShadow{QColor(0, 0, 0, qRound(0.08 * 255)), QPointF(0, 2), 8};
        }
        break;
    case QVCardVariant::interactive:
        look.background = pick(0xFF21262D, 0xFFF6F8FA);
        break;
    }
    // Selection comes last and overrides background and border of every variant, but leaves a
    // shadow in place. It also wins over hover, so a selected card does not change under the
    // pointer.
    if (isSelected) {
        look.background = QVColors::withOpacity(QVColors::accent.of(dark), 0.10);
        look.borderWidth = 2;
        look.borderColor = QVColors::accent.of(dark);
    } else if (hovered && hasOnTap) {
        look.background = pick(0xFF21262D, 0xFFEAEEF2);
    }
    return look;
}

QVCard::QVCard(QWidget* child, QVCardVariant variant, std::optional<QMargins> padding,
               std::function<void()> onTap, bool isSelected, QWidget* parent)
    : QVTappable(std::move(onTap), OtherClicks::passedOn, parent), m_child(child), m_variant(variant),
      m_padding(padding.value_or(QMargins())), m_selected(isSelected)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    // Needs the layout created above, since the margins are set on it.
    applyInsets();
    refreshCursor();
    auto refreshShadow = [this] {
        applyShadow(qvCardDecoration(m_variant, m_selected, false, hasOnTap(), QVTheme::isDark()));
    };
    refreshShadow();
    // An elevated card gains or loses its shadow when the theme switches between light and dark.
    connect(QVTheme::instance(), &QVTheme::changed, this, refreshShadow);
}

void QVCard::setSelected(bool selected)
{
    m_selected = selected;
    applyInsets();
    applyShadow(qvCardDecoration(m_variant, m_selected, false, hasOnTap(), QVTheme::isDark()));
    update();
}

void QVCard::setOnTap(std::function<void()> onTap)
{
    QVTappable::setOnTap(std::move(onTap));
    // A repaint is enough, because the tap action affects only the hovered background, not the
    // margins or shadow.
    update();
}

bool QVCard::reactsToPointer() const
{
    return m_variant == QVCardVariant::interactive || hasOnTap();
}

void QVCard::applyInsets()
{
    // The border lies inside the card, so the content starts beyond it.
    const int border = qvCardDecoration(m_variant, m_selected, false, hasOnTap(), false).borderWidth;
    const int borderDark = qvCardDecoration(m_variant, m_selected, false, hasOnTap(), true).borderWidth;
    // The wider border of both themes is used, so the content stays put when the theme changes. An
    // elevated card has 0 in light and 1 in dark, so padding 12 becomes 13; selected, the border
    // is 2 and it becomes 14.
    const int b = std::max(border, borderDark);
    layout()->setContentsMargins(m_padding + QMargins(b, b, b, b));
}

void QVCard::applyShadow(const QVCardDecoration& look)
{
    if (!look.shadow) {
        if (m_shadow) {
            // Removing the effect also deletes it, since the widget owns it, so the pointer has to
            // be cleared with it.
            setGraphicsEffect(nullptr);
            m_shadow = nullptr;
        }
        return;
    }
    if (!m_shadow) {
        m_shadow = new QGraphicsDropShadowEffect(this);
        setGraphicsEffect(m_shadow);
    }
    m_shadow->setColor(look.shadow->color);
    m_shadow->setOffset(look.shadow->offset);
    m_shadow->setBlurRadius(look.shadow->blur);
}

void QVCard::paintEvent(QPaintEvent*)
{
    const bool dark = QVColorsExtension::of(this).isDarkMode();
    const bool tappable = hasOnTap();
    const QVCardDecoration rest = qvCardDecoration(m_variant, m_selected, false, tappable, dark);
    const QVCardDecoration hovered = qvCardDecoration(m_variant, m_selected, true, tappable, dark);
    // Blends between the two looks as the hover value moves. Without a tap action, or when
    // selected, both are equal and nothing changes.
    const qreal t = hoverValue();

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int bw = rest.borderWidth;
    // The pen is centred on the path, so the box moves in by half its width: a border of 2 puts
    // the path 1 inside and covers 0 to 2 from the edge.
    const QRectF box = QRectF(rect()).adjusted(bw / 2.0, bw / 2.0, -bw / 2.0, -bw / 2.0);
    QPainterPath shape;
    shape.addRoundedRect(box, QVSpacing::borderRadiusMd, QVSpacing::borderRadiusMd);
    p.fillPath(shape, QVColors::lerp(rest.background, hovered.background, t));
    if (bw > 0) {
        p.setPen(QPen(rest.borderColor, bw));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
    focusRing()->paint(p, QRectF(rect()), QVSpacing::borderRadiusMd);
}

} // namespace quorvanth
