#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace quorvanth {

// A rounded box tinted with a colour that may change: asked for at each paint.
class TintedBox : public QWidget
{
public:
    using QWidget::QWidget;
    std::function<QColor()> tint;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvanth
