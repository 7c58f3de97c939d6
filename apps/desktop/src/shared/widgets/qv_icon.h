#pragma once

#include "core/theme/qv_icons.h"

#include <QWidget>

#include <functional>

namespace quorvanth {

enum class QVIconSize
{
    small,
    medium,
    large,
    extraLarge
};

enum class QVIconVariant
{
    plain,
    filled,
    tinted,
    solid
};

// An icon centred on a rounded square (radius 6): 16 on 24, 20 on 32,
// 24 on 40, 32 on 56.
class QVIcon : public QWidget
{
    Q_OBJECT
public:
    QVIcon(QVIconId icon, QVIconSize size, QColor color, QVIconVariant variant = QVIconVariant::plain,
           QWidget* parent = nullptr);

    void setIcon(QVIconId icon, QColor color);
    static int glyphSize(QVIconSize size);
    static int squareSize(QVIconSize size);
    // The square's fill: none, the colour at 10 %, or the colour itself.
    static QColor background(QVIconVariant variant, const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVIconId m_icon;
    QVIconSize m_size;
    QColor m_color;
    QVIconVariant m_variant;
};

} // namespace quorvanth
