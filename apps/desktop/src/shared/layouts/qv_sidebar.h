#pragma once

#include <QList>
#include <QWidget>

class QVariantAnimation;

namespace quorvanth {

// The collapsible sidebar: header, a divider, the scrolling children, a
// divider, the footer. Its width moves between the expanded and collapsed
// widths over 200 ms (ease-in-out); created collapsed, it starts narrow.
class QVSidebar : public QWidget
{
    Q_OBJECT
public:
    QVSidebar(QWidget* header, QList<QWidget*> children, QWidget* footer, bool collapsed,
              int expandedWidth = 240, int collapsedWidth = 64, QWidget* parent = nullptr);

    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }
    // The width for an animation value (0 expanded, 1 collapsed).
    int widthAt(qreal value) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_collapsed;
    int m_expandedWidth;
    int m_collapsedWidth;
    qreal m_value;
    QVariantAnimation* m_animation;
};

} // namespace quorvanth
