#pragma once

#include "core/theme/qv_colors_extension.h"

#include <QColor>
#include <QList>
#include <QPainter>
#include <QWidget>

#include <functional>

// Small pieces the browser screen's parts share.

namespace quorvanth {

QColor primaryText(const QVColorsExtension& c);

// A row of `children` with no margins.
QWidget* row(QWidget* parent, int spacing, QList<QWidget*> children);

// A strip filled with a colour of the palette.
class Strip : public QWidget
{
public:
    Strip(std::function<QColor(const QVColorsExtension&)> color, QWidget* parent)
        : QWidget(parent), m_color(std::move(color))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_color(QVColorsExtension::of(this)));
    }

private:
    std::function<QColor(const QVColorsExtension&)> m_color;
};

} // namespace quorvanth
