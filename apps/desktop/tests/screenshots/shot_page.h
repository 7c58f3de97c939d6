#pragma once

#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"

#include <QPainter>
#include <QWidget>

namespace quorvanth::screenshots {

// A page on the background colour, in its end state: no hover fades, no
// half-grown progress bars.
class ShotPage : public QWidget
{
public:
    ShotPage() { QVMotion::setAnimationsEnabled(false); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QVColorsExtension::of(this).pick(QVColors::background));
    }
};

} // namespace quorvanth::screenshots
