#pragma once

#include "shared/widgets/qv_tappable.h"

#include <QMargins>

#include <functional>
#include <optional>

class QGraphicsDropShadowEffect;

namespace quorvanth {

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
class QVCard : public QVTappable
{
    Q_OBJECT
public:
    QVCard(QWidget* child, QVCardVariant variant, std::optional<QMargins> padding = std::nullopt,
           std::function<void()> onTap = {}, bool isSelected = false, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setOnTap(std::function<void()> onTap);
    QWidget* child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Interactive cards and those with an action; the others let the
    // pointer through to what lies behind them.
    bool reactsToPointer() const override;

private:
    void applyInsets();
    void applyShadow(const QVCardDecoration& look);

    QWidget* m_child;
    QVCardVariant m_variant;
    QMargins m_padding;
    bool m_selected;
    QGraphicsDropShadowEffect* m_shadow = nullptr;
};

} // namespace quorvanth
