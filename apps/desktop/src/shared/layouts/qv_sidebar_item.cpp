/*
 * Draws one row of the sidebar, an icon with a label and an optional trailing widget, and reports
 * taps through QVTappable. Selection and collapse are separate states: setSelected recolours the
 * icon and label and fades the tile, while applyCollapsed changes margins, visibility and tooltip.
 * Layout and painting must agree, because the margins set there place the icon inside the tile
 * that tileRect computes.
 */
#include "shared/layouts/qv_sidebar_item.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_typography.h"
#include "shared/widgets/qv_focus_ring.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_hover_animation.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorvanth {

namespace {

constexpr int kEdgeInset = 8;

} // namespace

// An explicit colour wins even over selection, so such an icon looks the same whether or not its
// row is selected.
QColor QVSidebarItem::iconColorFor(bool isSelected, const std::optional<QColor>& iconColor, bool dark)
{
    if (iconColor)
        return *iconColor;
    return isSelected ? QVColors::accent.of(dark) : QVColors::textSecondary.of(dark);
}

QVSidebarItem::QVSidebarItem(const QString& label, QVIconId icon, std::function<void()> onTap,
                             bool isSelected, bool collapsed, QWidget* trailing,
                             std::optional<QColor> iconColor, QWidget* parent)
    : QVTappable(std::move(onTap), OtherClicks::passedOn, parent), m_labelText(label), m_selected(isSelected),
      m_collapsed(collapsed), m_iconColor(std::move(iconColor)), m_trailing(trailing),
      m_selection(new QVHoverAnimation(this))
{
    // The selection tint reuses the hover animation: its value moves towards the selected state
    // and paintEvent takes it as the strength of the tint.
    m_selection->setTarget(isSelected);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    // Edge stretches centre the icon once the label is hidden; while the
    // label shows, its stretch takes all the room.
    row->addStretch(0);
    m_iconBox = new QVGlyph(
        icon, 20,
        [this](const QVColorsExtension& c) { return iconColorFor(m_selected, m_iconColor, c.isDarkMode()); },
        this);
    row->addWidget(m_iconBox);
    // Kept as a member because applyCollapsed resizes it; the layout owns it once it is added.
    m_gap = new QSpacerItem(8, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row->addItem(m_gap);
    m_label = new QVText(
        label, QVTypography::bodyMedium(),
        [this](const QVColorsExtension& c) {
            return m_selected ? c.textPrimaryColor() : c.textSecondaryColor();
        },
        this);
    m_label->setElide(true);
    row->addWidget(m_label, 1);
    if (m_trailing) {
        m_trailing->setParent(this);
        row->addWidget(m_trailing);
    }
    row->addStretch(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Comes last, since it works on the layout, the gap, the label and the trailing widget made
    // above.
    applyCollapsed();
}

void QVSidebarItem::setLabel(const QString& label)
{
    m_labelText = label;
    m_label->setText(label);
    // Only a collapsed row has a tooltip, standing in for the hidden label, so an expanded one
    // takes the text without it.
    if (m_collapsed)
        setToolTip(label);
}

void QVSidebarItem::setIcon(QVIconId icon, std::optional<QColor> iconColor)
{
    // The colour is replaced even when none is given, which returns the icon to its selection
    // colour.
    m_iconColor = std::move(iconColor);
    m_iconBox->setIcon(icon);
}

void QVSidebarItem::setSelected(bool selected)
{
    m_selected = selected;
    m_selection->setTarget(selected);
    // The icon and label take their colours from callbacks that read m_selected, so they only need
    // a repaint.
    m_iconBox->update();
    m_label->update();
}

void QVSidebarItem::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    applyCollapsed();
}

void QVSidebarItem::applyCollapsed()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Content insets 12 × 8 inside the tile; expanded, the tile sits 8 in
    // from both sidebar edges; collapsed, it is centred.
    if (m_collapsed)
        row->setContentsMargins(12, 8, 12, 8);
    else
        row->setContentsMargins(kEdgeInset + 12, 8, kEdgeInset + 12, 8);
    m_label->setVisible(!m_collapsed);
    if (m_trailing)
        m_trailing->setVisible(!m_collapsed);
    // A spacer does not hide with the label. Left at 8 while collapsed, it would push the icon 4
    // pixels off centre.
    m_gap->changeSize(m_collapsed ? 0 : 8, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    setToolTip(m_collapsed ? m_labelText : QString());
    // The layout does not notice changeSize on its own and would keep using the old gap.
    row->invalidate();
    update();
}

// Expanded, a row 240 wide has a tile from 8 that is 224 wide. Collapsed, the tile is the icon of
// 20 with 12 on each side, 44 in all: in a row 64 wide it starts at 10 and the icon at 22, just
// where the layout centres it. A change to the icon size or the insets has to be made in both
// places.
QRect QVSidebarItem::tileRect() const
{
    if (!m_collapsed)
        return rect().adjusted(kEdgeInset, 0, -kEdgeInset, 0);
    const int w = 12 + 20 + 12;
    return QRect((width() - w) / 2, 0, w, height());
}

void QVSidebarItem::leaveEvent(QEvent* event)
{
    // Ends the press, so a button held while the pointer leaves the row and comes back does not
    // count as a tap.
    m_pressed = false;
    QVTappable::leaveEvent(event);
}

void QVSidebarItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    QVTappable::mousePressEvent(event);
}

void QVSidebarItem::mouseReleaseEvent(QMouseEvent* event)
{
    // Any release ends the press and removes its tint, even one that is not a tap. The flag is
    // cleared before the base class handles the event.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    // Unlike a card, the row keeps every release, and only one that ends a
    // press begun on the row (not cancelled by leaving it) is a tap.
    if (wasPressed && isTap(event))
        QVTappable::mouseReleaseEvent(event);
}

// The layers go from bottom to top: selection, hover, press, focus ring. The tints are translucent
// and add up, so a selected row still shows hover and press. The icon and label are child widgets
// and are drawn above all of them.
void QVSidebarItem::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(tileRect()), QVSpacing::borderRadiusSm, QVSpacing::borderRadiusSm);
    const QColor selected = QVColors::withOpacity(colors.accentColor(), 0.10);
    p.fillPath(tile, QVColors::withOpacity(selected, m_selection->value()));
    if (hoverValue() > 0)
        p.fillPath(tile, QVColors::withOpacity(QVColors::withOpacity(colors.surfaceOverlayColor(), 0.5),
                                               hoverValue()));
    if (m_pressed)
        p.fillPath(tile, QVColors::withOpacity(colors.textPrimaryColor(), 0.08));
    focusRing()->paint(p, QRectF(tileRect()), QVSpacing::borderRadiusSm);
}

} // namespace quorvanth
