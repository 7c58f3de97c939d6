#pragma once

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"

#include <QWidget>

#include <functional>

namespace quorvanth {

// One icon of the icon font in a square of its size, coloured at paint time
// so it follows the theme and any state its owner keeps.
class QVGlyph : public QWidget
{
    Q_OBJECT
public:
    using ColorRole = std::function<QColor(const QVColorsExtension&)>;

    QVGlyph(QVIconId icon, int size, ColorRole color, QWidget* parent = nullptr);

    void setIcon(QVIconId icon);
    QVIconId icon() const { return m_icon; }
    void setColorRole(ColorRole color);
    void setGlyphSize(int size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVIconId m_icon;
    int m_size;
    ColorRole m_color;
};

} // namespace quorvanth
