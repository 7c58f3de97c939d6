/*
 * Lays out a header, a scrolling list and a footer in a column whose width can be animated. One
 * number, m_value, drives the width: 0 is expanded, 1 is collapsed, and widthAt turns it into
 * pixels. setCollapsed starts the animation, and each of its steps stores m_value and sets the
 * fixed width, so the stored value matches the width last set here.
 */
#include "shared/layouts/qv_sidebar.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "shared/widgets/qv_scroll_area.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace quorvanth {

namespace {

class Divider : public QWidget
{
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QVColorsExtension::of(this).borderColor());
    }
};

} // namespace

QVSidebar::QVSidebar(QWidget* header, QList<QWidget*> children, QWidget* footer, bool collapsed,
                     int expandedWidth, int collapsedWidth, QWidget* parent)
    : QWidget(parent), m_collapsed(collapsed), m_expandedWidth(expandedWidth),
      m_collapsedWidth(collapsedWidth), m_value(collapsed ? 1.0 : 0.0),
      m_animation(new QVariantAnimation(this))
{
    setFixedWidth(widthAt(m_value));
    auto* column = new QVBoxLayout(this);
    // The right edge carries the border line.
    column->setContentsMargins(0, 0, 1, 0);
    column->setSpacing(0);
    if (header)
        column->addWidget(header);
    column->addWidget(new Divider(this));

    auto* list = new QWidget;
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 8, 0, 8);
    listColumn->setSpacing(0);
    for (QWidget* child : children)
        listColumn->addWidget(child);
    // Takes the spare height, so a short list stays at the top instead of spreading out.
    listColumn->addStretch(1);
    column->addWidget(qvScrollArea(list, this), 1);

    column->addWidget(new Divider(this));
    if (footer)
        column->addWidget(footer);

    m_animation->setEasingCurve(QVMotion::easeInOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toReal();
        setFixedWidth(widthAt(m_value));
    });
}

int QVSidebar::widthAt(qreal value) const
{
    // With the default widths of 240 and 64, a value of 0.25 gives 240 - 176 * 0.25 = 196.
    return int(std::lround(m_expandedWidth + (m_collapsedWidth - m_expandedWidth) * value));
}

void QVSidebar::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed)
        return;
    // Changes at once, so isCollapsed tells where the sidebar is heading while the width is still
    // moving.
    m_collapsed = collapsed;
    // Stopped before anything else, or a running animation would go on writing its own widths over
    // the jump below.
    m_animation->stop();
    const qreal target = collapsed ? 1.0 : 0.0;
    const int duration = QVMotion::duration(QVMotion::sidebarMs);
    if (duration == 0) {
        m_value = target;
        setFixedWidth(widthAt(m_value));
        return;
    }
    // A reversal mid-way runs back from where the width is now.
    m_animation->setDuration(int(duration * std::abs(target - m_value)));
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->start();
}

void QVSidebar::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QPainter p(this);
    p.fillRect(rect(), colors.pick(QVColors::surface));
    // This line fills the one-pixel right margin set in the constructor, so the children do not
    // cover it.
    p.fillRect(QRect(width() - 1, 0, 1, height()), colors.borderColor());
}

} // namespace quorvanth
