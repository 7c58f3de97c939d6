/*
 * Paints a text button by hand and runs a stored callback when it is clicked. Whether it is
 * enabled is derived from two things, the callback and the loading flag, and both setters go
 * through one refresh that updates the enabled state, cursor and spinner together. Mouse, Space
 * and Enter all end in the clicked signal, which is the one place that calls the callback. Size
 * and colours come from the style functions, looked up again at each size query and paint, so a
 * changed variant or theme needs only a repaint.
 */
#include "shared/widgets/qv_button.h"

#include "core/layout/circular_progress.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_typography.h"
#include "shared/widgets/qv_focus_ring.h"
#include "shared/widgets/qv_hover_animation.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorvanth {

namespace {
constexpr int kIconGap = 8;
constexpr qreal kHoverOverlay = 0.08;
constexpr qreal kPressedOverlay = 0.10;
} // namespace

QVButton::QVButton(const QString& label, QVButtonVariant variant, QVButtonSize size,
                   std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent), m_variant(variant), m_size(size), m_onPressed(std::move(onPressed)),
      m_hover(new QVHoverAnimation(this)), m_focusRing(new QVFocusRing(this))
{
    setText(label);
    setFont(qvButtonTextStyle(size).font());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    const int spinnerSize = qvButtonMetrics(size).iconSize;
    m_spinner = new CircularProgress(spinnerSize, 2, this);
    m_spinner->hide();
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Checked again at the click itself, so neither an empty callback nor a loading button
        // runs anything, even if the widget was enabled from outside.
        if (m_onPressed && !m_loading)
            m_onPressed();
    });
    // Has to follow the creation of the spinner, which it shows or hides. Disabling also reaches
    // changeEvent, which uses the hover animation made in the initialiser list.
    refreshState();
}

void QVButton::setLabel(const QString& label)
{
    setText(label);
    updateGeometry();
    update();
}

void QVButton::setIcon(std::optional<QVIconId> icon)
{
    m_icon = icon;
    // An icon widens the button, by 20 + 8 = 28 at medium size, so the layout has to ask for the
    // size again.
    updateGeometry();
    update();
}

void QVButton::setOnPressed(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
    refreshState();
}

void QVButton::setLoading(bool loading)
{
    m_loading = loading;
    // No updateGeometry() here: sizeHint ignores the loading flag, so the button keeps its size
    // while the spinner replaces the label.
    refreshState();
}

void QVButton::setFullWidth(bool fullWidth)
{
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

void QVButton::setVariant(QVButtonVariant variant)
{
    m_variant = variant;
    update();
}

void QVButton::setForegroundColor(std::optional<QColor> color)
{
    m_foreground = color;
    update();
}

void QVButton::refreshState()
{
    // A loading button withholds its action, exactly like one without.
    setEnabled(m_onPressed && !m_loading);
    // Read back after setEnabled, because a disabled parent keeps the button disabled whatever was
    // asked for.
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_spinner->setVisible(m_loading);
    update();
}

QSize QVButton::sizeHint() const
{
    const QVButtonMetrics m = qvButtonMetrics(m_size);
    const QVTextStyle style = qvButtonTextStyle(m_size);
    const QFontMetricsF fm(font());
    // Rounded up so that the label is not squeezed by a fraction of a pixel: a medium label of
    // 50.3 with an icon gives 51 + 28 + 32 = 111.
    int contentWidth = int(std::ceil(fm.horizontalAdvance(text())));
    if (m_icon)
        contentWidth += m.iconSize + kIconGap;
    // The icon size counts only where an icon is drawn; the spinner of a
    // loading label-only button fits inside the vertical padding.
    const int contentHeight = m_icon ? std::max(style.lineHeight(), m.iconSize) : style.lineHeight();
    return {contentWidth + 2 * m.paddingH, contentHeight + 2 * m.paddingV};
}

void QVButton::enterEvent(QEnterEvent* event)
{
    m_hover->setTarget(true);
    QAbstractButton::enterEvent(event);
}

void QVButton::leaveEvent(QEvent* event)
{
    m_hover->setTarget(false);
    QAbstractButton::leaveEvent(event);
}

void QVButton::changeEvent(QEvent* event)
{
    // A button disabled under the pointer drops its hover tint, and it takes a new enter event to
    // bring it back after enabling.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        m_hover->setTarget(false);
    // The fallback for Han characters follows the interface language.
    if (event->type() == QEvent::LanguageChange) {
        setFont(qvButtonTextStyle(m_size).font());
        updateGeometry();
    }
    QAbstractButton::changeEvent(event);
}

void QVButton::keyPressEvent(QKeyEvent* event)
{
    // QAbstractButton answers Space only; a focused button takes Enter too.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat() &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void QVButton::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    // A loading button keeps its fill: the spinner in on-accent would vanish
    // on the grey of a disabled one.
    QVButtonColors look = qvButtonColors(m_variant, isEnabled() || m_loading, colors.isDarkMode());
    if (m_foreground) {
        look.foreground =
            isEnabled() || m_loading ? *m_foreground : QVColors::withOpacity(*m_foreground, 0.5);
        look.spinner = *m_foreground;
    }
    const QVButtonMetrics m = qvButtonMetrics(m_size);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so that a one pixel outline centred on the path fills whole pixels instead
    // of blurring over two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = m_focusRing->contentRadius(QVSpacing::borderRadiusSm);
    QPainterPath shape;
    shape.addRoundedRect(m_focusRing->contentBox(box), radius, radius);
    p.fillPath(shape, look.background);
    // Hover and press lay the foreground over the fill.
    qreal overlay = m_hover->value() * kHoverOverlay;
    // Pressing replaces the hover tint rather than adding to it: 0.10, not 0.18.
    if (isDown())
        overlay = kPressedOverlay;
    if (overlay > 0 && isEnabled())
        p.fillPath(shape, QVColors::withOpacity(look.foreground, overlay));
    if (look.border.isValid()) {
        p.setPen(QPen(look.border, 1));
        p.drawPath(shape);
    }
    m_focusRing->paint(p, QRectF(rect()), QVSpacing::borderRadiusSm);

    // The spinner is a child widget that paints itself, so it is only coloured and centred here,
    // and label and icon are left out. At 120 by 40 with size 20 it lands at (50, 10).
    if (m_loading) {
        m_spinner->setColor(look.spinner);
        m_spinner->move((width() - m.iconSize) / 2, (height() - m.iconSize) / 2);
        return;
    }
    const QFontMetricsF fm(font());
    const qreal textWidth = fm.horizontalAdvance(text());
    const qreal contentWidth = textWidth + (m_icon ? m.iconSize + kIconGap : 0);
    // Icon, gap and label are centred as one block: at width 120 a label of 50 with a medium icon
    // takes 78, so the icon starts at 21 and the label at 49.
    qreal x = (width() - contentWidth) / 2;
    if (m_icon) {
        QVIcons::paint(p, QRectF(x, (height() - m.iconSize) / 2.0, m.iconSize, m.iconSize), *m_icon,
                       m.iconSize, look.foreground);
        x += m.iconSize + kIconGap;
    }
    p.setFont(font());
    p.setPen(look.foreground);
    // drawText takes the baseline, not the top: at height 40 with ascent 15 and descent 5 it is 10
    // + 15 = 25.
    const qreal baseline = (height() - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
    p.drawText(QPointF(x, baseline), text());
}

} // namespace quorvanth
