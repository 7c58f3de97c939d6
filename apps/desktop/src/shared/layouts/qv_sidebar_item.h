#pragma once

#include "core/theme/qv_icons.h"
#include "shared/widgets/qv_tappable.h"

class QSpacerItem;

#include <functional>
#include <optional>

namespace quorvanth {

class QVGlyph;
class QVHoverAnimation;
class QVText;

// A row of the sidebar: icon and label (icon alone, centred, with the label
// as tooltip while collapsed); accent tint when selected, overlay while
// hovered.
class QVSidebarItem : public QVTappable
{
    Q_OBJECT
public:
    QVSidebarItem(const QString& label, QVIconId icon, std::function<void()> onTap, bool isSelected,
                  bool collapsed, QWidget* trailing = nullptr, std::optional<QColor> iconColor = std::nullopt,
                  QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setIcon(QVIconId icon, std::optional<QColor> iconColor);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }
    using QVTappable::setOnTap;
    QWidget* trailing() const { return m_trailing; }

    // The icon colour: the given one, else accent when selected, else
    // secondary text.
    static QColor iconColorFor(bool isSelected, const std::optional<QColor>& iconColor, bool isDark);

protected:
    void paintEvent(QPaintEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyCollapsed();
    QRect tileRect() const;

    QString m_labelText;
    bool m_selected;
    bool m_collapsed;
    std::optional<QColor> m_iconColor;
    QVGlyph* m_iconBox;
    QSpacerItem* m_gap;
    QVText* m_label;
    QWidget* m_trailing;
    QVHoverAnimation* m_selection;
    bool m_pressed = false;
};

} // namespace quorvanth
