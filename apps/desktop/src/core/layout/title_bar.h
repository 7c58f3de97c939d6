#pragma once

#include <QWidget>

namespace quorvanth {

class WindowManager;

// The strip across the top of the window that stands in for the hidden
// title bar: dragging it moves the window, a double click toggles maximise.
// Its first 78 pixels hold the window's own close/minimise/maximise buttons.
class TitleBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 28;
    static constexpr int kSpacerWidth = 78;

    explicit TitleBar(WindowManager* windowManager, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    WindowManager* m_windowManager;
};

} // namespace quorvanth
