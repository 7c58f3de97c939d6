#pragma once

#include <QPointF>
#include <QWidget>

#include <optional>

namespace quorvanth {

class WindowManager;

// The strip across the top of the window that stands in for the hidden
// title bar: dragging it moves the window, a double click toggles maximise.
// Its first 78 pixels hold the window's own close/minimise/maximise buttons.
// The system move starts only once the pointer has moved the drag distance:
// started on the press, the window manager would take the pointer and the
// second click of a double click would never arrive.
class TitleBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 28;
    static constexpr int kSpacerWidth = 78;

    explicit TitleBar(WindowManager* windowManager, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void toggleMaximised();

    WindowManager* m_windowManager;
    // Where the left button went down on the strip, while it is held and no
    // move has started.
    std::optional<QPointF> m_pressAt;
};

} // namespace quorvanth
