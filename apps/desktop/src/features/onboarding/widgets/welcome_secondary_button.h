#pragma once

#include "shared/widgets/qv_tappable.h"

#include <functional>

namespace quorvanth {

class QVText;

// The welcome screen's outlined button: transparent with a border at rest,
// an accent tint, border, icon and label while hovered (150 ms).
class WelcomeSecondaryButton : public QVTappable
{
    Q_OBJECT
public:
    WelcomeSecondaryButton(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    void setLabel(const QString& label);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVText* m_label;
    QWidget* m_icon;
};

} // namespace quorvanth
