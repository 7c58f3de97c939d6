#pragma once

#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsDropShadowEffect;

namespace quorvanth {

class QVHoverAnimation;

enum class QVCardVariant
{
    outlined,
    elevated,
    interactive
};

struct QVCardShadow
{
    QColor color;
    QPointF offset;
    qreal blur = 0;
};

// The look of a card in one state. Selection wins over hover, hover (only
// with a tap action) over the variant's own look.
struct QVCardDecoration
{
    QColor background;
    int borderWidth = 0; // 0: no border
    QColor borderColor;
    std::optional<QVCardShadow> shadow;
};
QVCardDecoration qvCardDecoration(QVCardVariant variant, bool isSelected, bool hovered, bool hasOnTap,
                                  bool isDark);

// A rounded (8) container whose decoration follows the pointer over 150 ms.
class QVCard : public QWidget
{
    Q_OBJECT
public:
    QVCard(QWidget* child, QVCardVariant variant, std::optional<QMargins> padding = std::nullopt,
           std::function<void()> onTap = {}, bool isSelected = false, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setOnTap(std::function<void()> onTap);
    bool isHovered() const { return m_hovered; }
    QWidget* child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool reactsToPointer() const;
    void applyInsets();
    void applyShadow(const QVCardDecoration& look);

    QWidget* m_child;
    QVCardVariant m_variant;
    QMargins m_padding;
    std::function<void()> m_onTap;
    bool m_selected;
    bool m_hovered = false;
    QVHoverAnimation* m_hover;
    QGraphicsDropShadowEffect* m_shadow = nullptr;
};

} // namespace quorvanth
