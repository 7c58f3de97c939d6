/*
 * Splits a folder path into items and shows them in a strip that scrolls sideways. The constructor
 * and setPath both end in rebuild, which discards the old row and makes a new one from
 * qvBreadcrumbSegments. A tap travels from a BreadcrumbItem to the navigate callback with that
 * item's path. The bar does not change its own path on a tap, so it shows the new folder only
 * after setPath is called.
 */
#include "shared/layouts/qv_breadcrumb.h"

#include "core/layout/touch_scroll.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_typography.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>

#include <utility>

namespace quorvanth {

// Empty pieces are dropped, so "/docs//work/" gives the root ("/"), "docs" ("/docs") and "work"
// ("/docs/work", the last). For an empty path or "/" the root is the only item and also the last,
// so it cannot be tapped.
QList<QVBreadcrumbSegment> qvBreadcrumbSegments(const QString& path, const QString& rootLabel)
{
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QList<QVBreadcrumbSegment> segments{{rootLabel, QStringLiteral("/"), pieces.isEmpty()}};
    for (int i = 0; i < pieces.size(); ++i) {
        segments.append({pieces[i], QLatin1Char('/') + pieces.mid(0, i + 1).join(QLatin1Char('/')),
                         i == pieces.size() - 1});
    }
    return segments;
}

namespace {

// One item: 4 pixels of inset; the current folder in the title style, the
// others in the body style, accent while hovered.
class BreadcrumbItem : public QVText
{
public:
    BreadcrumbItem(const QVBreadcrumbSegment& segment, std::function<void()> onTap, QWidget* parent)
        : QVText(segment.label, segment.isLast ? QVTypography::titleMedium() : QVTypography::bodyMedium(), {},
                 parent),
          m_isLast(segment.isLast), m_onTap(std::move(onTap))
    {
        // The colour is worked out from m_hovered by this callback, so the hover handlers only set
        // the flag and ask for a repaint.
        setColorRole([this](const QVColorsExtension& c) {
            if (m_isLast)
                return c.textPrimaryColor();
            return m_hovered ? c.accentColor() : c.textSecondaryColor();
        });
        setCursor(m_isLast ? Qt::ArrowCursor : Qt::PointingHandCursor);
        setAlignment(Qt::AlignCenter);
    }

    // The minimum equals the hint so that a long path makes the row wider than the view and
    // scrolls, instead of squeezing the labels.
    QSize sizeHint() const override { return QVText::sizeHint() + QSize(8, 8); }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // A finger that drags the strip from this item scrolls it: the content
    // moves with the finger, so the release would land on the item again.
    void abandonPress()
    {
        m_pressed = false;
        m_hovered = false;
        update();
    }

protected:
    void enterEvent(QEnterEvent* e) override
    {
        m_hovered = !m_isLast;
        update();
        QVText::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override
    {
        m_hovered = false;
        update();
        QVText::leaveEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // Another button pressed after the left one clears the flag, so that press no longer ends
        // in a tap.
        m_pressed = e->button() == Qt::LeftButton;
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The flag is cleared before the callback runs. A tap needs the left button to go down and
        // come up on the same item; releasing outside its rectangle cancels it.
        const bool pressed = std::exchange(m_pressed, false);
        if (pressed && !m_isLast && e->button() == Qt::LeftButton &&
            rect().contains(e->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    bool m_isLast;
    bool m_hovered = false;
    bool m_pressed = false;
    std::function<void()> m_onTap;
};

} // namespace

QVBreadcrumb::QVBreadcrumb(const QString& path, std::function<void(const QString&)> onNavigate,
                           const QString& rootLabel, QWidget* parent)
    : QWidget(parent), m_path(path), m_onNavigate(std::move(onNavigate)), m_rootLabel(rootLabel),
      m_scroll(new QScrollArea(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    enableTouchScroll(m_scroll);
    connect(QScroller::scroller(m_scroll->viewport()), &QScroller::stateChanged, this,
            [this](QScroller::State state) {
                if (state != QScroller::Dragging || !m_row)
                    return;
                for (BreadcrumbItem* item : m_row->findChildren<BreadcrumbItem*>())
                    item->abandonPress();
            });
    // Too long for its space (a narrow window, a deep path), the bar shows
    // its end: the open folder, which is what the user needs to see.
    QScrollBar* sideways = m_scroll->horizontalScrollBar();
    // The range changes with the width of the row or of the view. A row of 900 pixels in a view of
    // 600 gives a maximum of 300, and moving there puts the last item at the right edge.
    connect(sideways, &QScrollBar::rangeChanged, this, [sideways](int, int max) { sideways->setValue(max); });
    layout->addWidget(m_scroll);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuild();
}

void QVBreadcrumb::setPath(const QString& path)
{
    // An unchanged path keeps the row, and with it the position the user has scrolled to.
    if (path == m_path)
        return;
    m_path = path;
    rebuild();
}

QSize QVBreadcrumb::sizeHint() const
{
    return m_row ? m_row->sizeHint() : QSize();
}

// Replaces the whole row. The old one is taken out of the scroll area first, because setWidget
// would otherwise delete it at once, while a tap on one of its items may still be running.
void QVBreadcrumb::rebuild()
{
    // A tap may change the path from inside the old item's event handler.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    m_row = new QWidget;
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QList<QVBreadcrumbSegment> segments = qvBreadcrumbSegments(m_path, m_rootLabel);
    for (const QVBreadcrumbSegment& segment : segments) {
        if (&segment != &segments.front())
            row->addWidget(new QVGlyph(
                               QVIconId::chevronRight, 16,
                               [](const QVColorsExtension& c) { return c.textTertiaryColor(); }, m_row),
                           0, Qt::AlignVCenter);
        // Copied into the callback, because the segment list ends with this call while the items
        // live on. Without a navigate callback the item gets an empty function and a tap does
        // nothing.
        const QString target = segment.path;
        auto onTap = m_onNavigate ? std::function<void()>([this, target] { m_onNavigate(target); })
                                  : std::function<void()>();
        row->addWidget(new BreadcrumbItem(segment, onTap, m_row), 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    m_scroll->setWidget(m_row);
    // setWidget turns the fill on; the bar shows through.
    m_row->setAutoFillBackground(false);
    // The bar is as tall as its tallest item, which has to be measured again for each new row.
    setFixedHeight(m_row->sizeHint().height());
    updateGeometry();
}

void QVBreadcrumb::wheelEvent(QWheelEvent* event)
{
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    const QPoint delta = event->angleDelta();
    // A sideways delta wins over a vertical one, so an ordinary wheel scrolls the strip too: a
    // notch down of -120 moves it 120 pixels to the right. The scroll bar keeps the value within
    // its range.
    bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()));
    event->accept();
}

} // namespace quorvanth
