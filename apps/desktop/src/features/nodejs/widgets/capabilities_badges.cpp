/*
 * Paints one badge per server tool and lays the badges out under a heading in a row that wraps. A
 * badge stores only its CapabilityBadge value; caption, colours and shortened texts are worked out
 * from it on each call, so a new language needs a fresh size and a repaint, not a new widget. The
 * size hint and the painting use the same horizontal arithmetic, and a change to one must be made
 * in the other. When capabilities change, the badges wanted are compared with those on show, and
 * the views are replaced only if they differ.
 */
#include "features/nodejs/widgets/capabilities_badges.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_typography.h"
#include "core/utils/visible_text.h"
#include "features/nodejs/widgets/flow_row.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/language_follower.h"
#include "shared/widgets/qv_text.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace quorvanth {

namespace {

// Pixels. With the literal gaps of 10 on both sides of the text they take 12 + 20 + 10 + 10 + 16 +
// 12 = 80 of a badge's width; sizeHint, textWidth and paintEvent all depend on that sum.
constexpr int kPadding = 12;
constexpr int kIcon = 20;
constexpr int kCheck = 16;

// PM2 leaves the switch and shares the final return, so a value outside the enum still gets an
// icon.
QVIconId iconOf(CapabilityBadge::Tool tool)
{
    switch (tool) {
    case CapabilityBadge::Tool::node:
        return QVIconId::code;
    case CapabilityBadge::Tool::npm:
        return QVIconId::archive;
    case CapabilityBadge::Tool::pm2:
        break;
    }
    return QVIconId::gridView;
}

// The colour is taken by value, so the caller's copy keeps its own alpha. The range of `alpha` is
// 0 to 1.
QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

} // namespace

CapabilityBadgeView::CapabilityBadgeView(CapabilityBadge badge, QWidget* parent)
    : QWidget(parent), m_badge(std::move(badge))
{
    setObjectName(QStringLiteral("capabilityBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The caption is read as it paints; its width may change with the language.
    new LanguageFollower(this, [this] {
        updateGeometry();
        update();
    });
}

// Fixed colours, the same in the light and the dark theme; only the strength of the background
// tint differs, in background().
QColor CapabilityBadgeView::toolColor(CapabilityBadge::Tool tool)
{
    switch (tool) {
    case CapabilityBadge::Tool::node:
        return QColor(0x43, 0xA0, 0x47); // green
    case CapabilityBadge::Tool::npm:
        return QColor(0xCB, 0x38, 0x37); // red
    case CapabilityBadge::Tool::pm2:
        break;
    }
    return QColor(0x2B, 0x4C, 0xA8); // dark blue
}

// Looked up on each call, so it follows the language without being stored. A version caption
// without a version gives an empty line, not an error.
QString CapabilityBadgeView::caption() const
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    switch (m_badge.caption) {
    case CapabilityBadge::Caption::version:
        // The version comes from the server.
        return visibleText(m_badge.version.value_or(QString()));
    case CapabilityBadge::Caption::available:
        return l10n.nodejs_available();
    case CapabilityBadge::Caption::notInstalled:
        break;
    }
    return l10n.nodejs_notInstalled();
}

QColor CapabilityBadgeView::iconColor() const
{
    return m_badge.available ? toolColor(m_badge.tool) : QVColorsExtension::of(this).textTertiaryColor();
}

QColor CapabilityBadgeView::background() const
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    if (!m_badge.available)
        return colors.surfaceOverlayColor();
    // The tint is twice as strong in dark mode, 0.2 against 0.1.
    return withAlpha(toolColor(m_badge.tool), colors.isDarkMode() ? 0.2 : 0.1);
}

// What is left for the two texts after the icon, the check mark and the gaps: a badge 153 wide
// leaves 153 - 42 - 16 - 10 - 12 = 73. The check mark's room is kept even when none is drawn, so
// the texts have the same limit in both cases.
int CapabilityBadgeView::textWidth() const
{
    return width() - (kPadding + kIcon + 10) - kCheck - 10 - kPadding;
}

// Measured with the font that paintEvent draws with; another font here would shorten the name too
// early or too late.
QString CapabilityBadgeView::shownName() const
{
    return QFontMetricsF(QVTypography::labelLarge().font())
        .elidedText(m_badge.name, Qt::ElideRight, textWidth());
}

QString CapabilityBadgeView::shownCaption() const
{
    return QFontMetricsF(QVTypography::bodySmall().font()).elidedText(caption(), Qt::ElideRight, textWidth());
}

QSize CapabilityBadgeView::sizeHint() const
{
    // Measured with fractional advances and rounded up: the rounded integer
    // width can fall short of the drawn text by a fraction, which elides it.
    const QFontMetricsF name(QVTypography::labelLarge().font());
    const QFontMetricsF small(QVTypography::bodySmall().font());
    // The wider of the two lines decides. A name of 40.2 and a caption of 71.3 give 72 after
    // rounding up, and 73 with the spare pixel.
    const int text =
        int(std::ceil(std::max(name.horizontalAdvance(m_badge.name), small.horizontalAdvance(caption())))) +
        1;
    // The mirror image of textWidth(): 73 for the text gives 80 + 73 = 153. Short texts still get
    // 60, so no badge asks for less than 140.
    return {kPadding + kIcon + 10 + std::max(text, 60) + 10 + kCheck + kPadding,
            kPadding * 2 + int(std::ceil(name.height() + small.height()))};
}

void CapabilityBadgeView::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    const QColor tool = toolColor(m_badge.tool);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Pulled in by half a pixel on each side so that the outline, 1 wide, falls on whole pixels
    // and is not cut at the widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), QVSpacing::borderRadiusMd,
                         QVSpacing::borderRadiusMd);
    p.fillPath(shape, background());
    p.setPen(QPen(m_badge.available ? withAlpha(tool, 0.5) : colors.borderColor(), 1));
    p.drawPath(shape);

    const qreal mid = height() / 2.0;
    QVIcons::paint(p, QRectF(kPadding, mid - kIcon / 2.0, kIcon, kIcon), iconOf(m_badge.tool), kIcon,
                   iconColor());
    const int textLeft = kPadding + kIcon + 10;
    const int textWidth = this->textWidth();
    const QFont nameFont = QVTypography::labelLarge().font();
    const QFont smallFont = QVTypography::bodySmall().font();
    const int nameHeight = QFontMetrics(nameFont).height();
    const int smallHeight = QFontMetrics(smallFont).height();
    // Centres the two lines as one block. With line heights of 20 and 16 in a badge 60 high, the
    // name starts at 30 - 18 = 12, which is the padding the size hint allowed for.
    const int top = int(mid - (nameHeight + smallHeight) / 2.0);
    p.setFont(nameFont);
    p.setPen(m_badge.available ? colors.textPrimaryColor() : colors.textTertiaryColor());
    p.drawText(QRect(textLeft, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter, shownName());
    p.setFont(smallFont);
    p.setPen(m_badge.available ? tool : colors.textTertiaryColor());
    p.drawText(QRect(textLeft, top + nameHeight, textWidth, smallHeight), Qt::AlignLeft | Qt::AlignVCenter,
               shownCaption());
    if (showsCheck())
        QVIcons::paint(p, QRectF(width() - kPadding - kCheck, mid - kCheck / 2.0, kCheck, kCheck),
                       QVIconId::checkCircle, kCheck, colors.successColor());
}

CapabilitiesBadges::CapabilitiesBadges(const NodeCapabilities& capabilities, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("capabilitiesBadges"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(followLanguage(
        new QVText(AppLocalizations::of(this).nodejs_serverCapabilities(), QVTypography::titleMedium(),
                   [](const QVColorsExtension& c) { return c.textPrimaryColor(); }),
        &QVText::setText, &AppLocalizations::nodejs_serverCapabilities));
    m_row = new FlowRow(12);
    column->addLayout(m_row);
    // Fills the row, so m_row must already exist here.
    setCapabilities(capabilities);
}

// Does nothing when the wanted badges equal the shown ones in number, order and content, so a
// repeated report of the same capabilities doesn't rebuild the row. Otherwise all the views are
// replaced, and pointers taken earlier from badges() are no longer valid.
void CapabilitiesBadges::setCapabilities(const NodeCapabilities& capabilities)
{
    const QList<CapabilityBadge> wanted = capabilityBadges(capabilities);
    // The sizes are compared first; the loop then stays within both lists and stops at the first
    // difference.
    bool same = wanted.size() == m_badges.size();
    for (qsizetype i = 0; same && i < wanted.size(); ++i)
        same = m_badges.at(i)->badge() == wanted.at(i);
    if (same)
        return;
    qDeleteAll(m_badges);
    m_badges.clear();
    // takeAt hands over ownership, so any layout item still in the row is deleted here, apart from
    // its view.
    while (QLayoutItem* item = m_row->takeAt(0))
        delete item;
    for (const CapabilityBadge& badge : wanted) {
        // Made without a parent; addWidget gives it to the widget that the row's layout belongs
        // to.
        auto* view = new CapabilityBadgeView(badge);
        m_badges << view;
        m_row->addWidget(view);
    }
}

} // namespace quorvanth
