/*
 * Lays out an emblem, a title and the optional parts in a column, centred by equal stretches above
 * and below. The emblem paints itself in layers and runs a value from 0 to 1 and back while shown.
 * Each tick repaints it, and its paintEvent() turns the value into a lift and a ring opacity
 * through the static functions of QVEmptyState.
 */
#include "shared/widgets/qv_empty_state.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "core/theme/qv_typography.h"
#include "shared/widgets/qv_box_shadow.h"
#include "shared/widgets/qv_primary_action_button.h"
#include "shared/widgets/qv_text.h"

#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorvanth {

namespace {

constexpr int kEmblem = 160;
// Sets both the extra height of the emblem widget and the largest lift, so the two stay equal when
// it changes.
constexpr int kFloat = 8;

// The emblem: a soft accent halo, a disc with a glow, a ring and the icon,
// lifted by the float animation. The widget is taller than the emblem by
// the float range so the lift never clips.
class Emblem : public QWidget
{
public:
    Emblem(QVIconId icon, QWidget* parent)
        : QWidget(parent), m_icon(icon), m_cycle(new QVariantAnimation(this))
    {
        setFixedSize(kEmblem, kEmblem + kFloat);
        m_cycle->setStartValue(0.0);
        m_cycle->setEndValue(1.0);
        m_cycle->setDuration(3000);
        connect(m_cycle, &QVariantAnimation::valueChanged, this, [this] { update(); });
        // Forward and back, for ever.
        connect(m_cycle, &QVariantAnimation::finished, this, [this] {
            // Without a loop count each pass ends in finished(), where the direction turns. A
            // backward start() begins at the end value, so 1 joins on to 1 without a jump; up and
            // down together take 6 seconds.
            m_cycle->setDirection(m_cycle->direction() == QAbstractAnimation::Forward
                                      ? QAbstractAnimation::Backward
                                      : QAbstractAnimation::Forward);
            m_cycle->start();
        });
    }

protected:
    void showEvent(QShowEvent*) override
    {
        if (QVMotion::animationsEnabled())
            m_cycle->start();
    }
    void hideEvent(QHideEvent*) override { m_cycle->stop(); }

    void paintEvent(QPaintEvent*) override
    {
        const QVColorsExtension colors = QVColorsExtension::of(this);
        const QColor accent = colors.accentColor();
        // With animations off the cycle never starts, and the emblem is painted at rest.
        const qreal t =
            m_cycle->state() == QAbstractAnimation::Running ? m_cycle->currentValue().toReal() : 0.0;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Shifts the drawing down by the unused part of the range: 8 pixels at t = 0, and 0 at t =
        // 1, where the emblem touches the top of the widget.
        p.translate(0, kFloat - QVEmptyState::floatOffsetAt(t));
        const QPointF c(kEmblem / 2.0, kEmblem / 2.0);

        QRadialGradient halo(c, kEmblem / 2.0);
        halo.setColorAt(0.0, QVColors::withOpacity(accent, 0.15));
        halo.setColorAt(0.6, QVColors::withOpacity(accent, 0.05));
        halo.setColorAt(1.0, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(c, kEmblem / 2.0, kEmblem / 2.0);

        // Glow of the inner disc: accent at 10 %, blur 20, spread 5.
        const qreal glowRadius = 50 + 5;
        qvPaintBoxShadow(p, QRectF(c.x() - glowRadius, c.y() - glowRadius, 2 * glowRadius, 2 * glowRadius),
                         glowRadius, QVColors::withOpacity(accent, 0.10), QPointF(0, 0), 20);

        p.setBrush(colors.pick(0xFF21262D, 0xFFF6F8FA));
        p.setPen(QPen(colors.borderColor(), 1));
        // The one-pixel pen is centred on the path, so a radius of 49.5 puts the border's outer
        // edge at 50.
        p.drawEllipse(c, 49.5, 49.5);

        p.setBrush(Qt::NoBrush);
        // The factors multiply: the ring's opacity goes from 0.3 × 0.3 = 0.09 at rest to 0.6 × 0.3
        // = 0.18 at full lift.
        p.setPen(QPen(QVColors::withOpacity(accent, QVEmptyState::ringOpacityAt(t) * 0.3), 1));
        p.drawEllipse(c, 39.5, 39.5);

        QVIcons::paint(p, QRectF(c.x() - 20, c.y() - 20, 40, 40), m_icon, 40, accent);
    }

private:
    QVIconId m_icon;
    QVariantAnimation* m_cycle;
};

} // namespace

qreal QVEmptyState::floatOffsetAt(qreal t)
{
    // Progress outside 0..1 is clamped, so the lift stays within the spare height: t = 1.2 gives
    // 8, like t = 1.
    return kFloat * QVMotion::easeInOut().valueForProgress(qBound(0.0, t, 1.0));
}

qreal QVEmptyState::ringOpacityAt(qreal t)
{
    return 0.3 + 0.3 * QVMotion::easeInOut().valueForProgress(qBound(0.0, t, 1.0));
}

QVEmptyState::QVEmptyState(QVIconId icon, const QString& title, std::optional<QString> message,
                           std::optional<QString> actionLabel, std::function<void()> onAction,
                           QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(new Emblem(icon, this), 0, Qt::AlignHCenter);
    // The emblem rests at the bottom of its widget and floats up from there.
    column->addSpacing(32);

    m_title = new QVText(
        title, QVTypography::headlineMedium(),
        [](const QVColorsExtension& c) { return c.textPrimaryColor(); }, this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);

    if (message) {
        column->addSpacing(12);
        m_message = new QVText(
            *message, QVTypography::bodyMedium(),
            [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, this);
        m_message->setAlignment(Qt::AlignCenter);
        m_message->setWordWrap(true);
        m_message->setMaximumWidth(320);
        column->addWidget(m_message, 0, Qt::AlignHCenter);
    }
    // An empty std::function tests false, so a label without an action makes no button and
    // hasActionButton() stays false.
    if (actionLabel && onAction) {
        column->addSpacing(32);
        m_action = new QVPrimaryActionButton(*actionLabel, std::move(onAction),
                                             QVPrimaryActionButton::emptyStateLook(), this);
        column->addWidget(m_action, 0, Qt::AlignHCenter);
    }
    column->addStretch();
}

void QVEmptyState::setTitle(const QString& title)
{
    m_title->setText(title);
}

void QVEmptyState::setMessage(const QString& message)
{
    // The label exists only if the constructor was given a message; otherwise the new text is
    // dropped, not shown later.
    if (m_message)
        m_message->setText(message);
}

} // namespace quorvanth
