#pragma once

#include <QWidget>

#include <array>

namespace quorvanth {

// The top-level window without the system's title bar. Thin grips along the
// edges and corners hand resizing to the window system.
class FramelessWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kGrip = 5;

    explicit FramelessWindow(QWidget* parent = nullptr);

    // The page area; the root view is placed inside.
    void setCentralWidget(QWidget* widget);
    QWidget* centralWidget() const { return m_central; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeGrips();

    QWidget* m_central = nullptr;
    std::array<QWidget*, 8> m_grips{};
};

} // namespace quorvanth
