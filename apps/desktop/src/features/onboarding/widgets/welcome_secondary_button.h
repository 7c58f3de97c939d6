#pragma once

#include <QWidget>

#include <functional>

namespace quorvanth {

class QVHoverAnimation;
class QVText;

// The welcome screen's outlined button: transparent with a border at rest,
// an accent tint, border, icon and label while hovered (150 ms).
class WelcomeSecondaryButton : public QWidget
{
    Q_OBJECT
public:
    WelcomeSecondaryButton(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    bool isHovered() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onTap;
    QVHoverAnimation* m_hover;
    QVText* m_label;
    QWidget* m_icon;
};

} // namespace quorvanth
