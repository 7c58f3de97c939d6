#pragma once

#include "core/theme/qv_icons.h"
#include "core/theme/qv_text_style.h"
#include "shared/widgets/qv_tappable.h"

#include <functional>

class QGraphicsDropShadowEffect;

namespace quorvanth {

class QVText;

// A call-to-action button: accent fill with an accent glow, the hover fill
// and a stronger glow while hovered (150 ms), a white icon and label.
class QVPrimaryActionButton : public QVTappable
{
    Q_OBJECT
public:
    struct Look
    {
        QVIconId icon = QVIconId::addRounded;
        int iconSize = 20;
        int gap = 8;
        QVTextStyle textStyle;
        QMargins padding{24, 16, 24, 16};
        int minHeight = 0;
        bool fullWidth = false;
        // Glow at rest and while hovered: vertical offset and blur.
        qreal restOffset = 2, restBlur = 8;
        qreal hoverOffset = 4, hoverBlur = 12;
    };
    // The empty state's button.
    static Look emptyStateLook();

    QVPrimaryActionButton(const QString& label, std::function<void()> onTap, Look look,
                          QWidget* parent = nullptr);

    void setLabel(const QString& label);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { updateGlow(); }

private:
    void updateGlow();

    Look m_look;
    QVText* m_label;
    QGraphicsDropShadowEffect* m_glow;
};

} // namespace quorvanth
