/*
 * Two buttons for the account screens. AuthPrimaryButton puts a given QVButton into a layout
 * without margins and picks its height again on each resize and show. AuthLinkButton builds a row
 * of an optional glyph and a text that share one colour function, so tone and hover progress are
 * resolved in colorFor() when the children ask for their colour. The link itself paints just the
 * focus ring.
 */
#include "features/auth/widgets/auth_primary_button.h"

#include "core/layout/adaptive_context.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_focus_ring.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvanth {

// The layout makes the wrapper the button's parent, so the wrapper owns it from here on. `button`
// must not be null. Focus given to the wrapper lands on the button through the proxy.
AuthPrimaryButton::AuthPrimaryButton(QVButton* button, QWidget* parent) : QWidget(parent), m_button(button)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    button->setFullWidth(true);
    setFocusProxy(button);
}

// Both branches set a fixed height: without the second one, the 48 pixels of a compact window
// would stay after the window grows.
void AuthPrimaryButton::applySizeClass()
{
    if (AdaptiveContext::isCompact(*this))
        m_button->setFixedHeight(48);
    else
        m_button->setFixedHeight(m_button->sizeHint().height());
}

void AuthPrimaryButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applySizeClass();
}

void AuthPrimaryButton::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applySizeClass();
}

AuthLinkButton::AuthLinkButton(const QString& label, Tone tone, std::function<void()> onTap,
                               std::optional<QVIconId> icon, bool small, QWidget* parent)
    : QVTappable(std::move(onTap), OtherClicks::kept, parent), m_tone(tone)
{
    // Maximum keeps the link no wider than its contents, so empty space beside it does not react
    // to clicks.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    auto color = [this](const QVColorsExtension& c) { return colorFor(c); };
    if (icon) {
        m_icon = new QVGlyph(*icon, small ? 16 : 18, color, this);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
    }
    m_label = new QVText(label, small ? QVTypography::bodySmall() : QVTypography::labelLarge(), color, this);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    setAccessibleName(label);
}

QColor AuthLinkButton::colorFor(const QVColorsExtension& c) const
{
    QColor rest;
    switch (m_tone) {
    case Tone::accent:
        rest = c.accentColor();
        break;
    case Tone::muted:
        rest = c.textSecondaryColor();
        break;
    case Tone::faint:
        rest = c.textTertiaryColor();
        break;
    }
    // An accent link already rests in the accent colour, so it needs a different hover colour to
    // show a change; muted and faint links move to the accent.
    const QColor hover = m_tone == Tone::accent ? c.pick(QVColors::accentHover) : c.accentColor();
    return QVColors::lerp(rest, hover, hoverValue());
}

void AuthLinkButton::setLabel(const QString& label)
{
    m_label->setText(label);
    setAccessibleName(label);
}

QString AuthLinkButton::label() const
{
    return m_label->text();
}

void AuthLinkButton::hoverChanged()
{
    // The children draw the colour, so they are the ones to repaint.
    m_label->update();
    if (m_icon)
        m_icon->update();
}

void AuthLinkButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    focusRing()->paint(p, QRectF(rect()), 6);
}

} // namespace quorvanth
