#pragma once

#include <QObject>
#include <QRect>

class QWidget;

namespace quorvanth {

// The on-screen keyboard where the platform reports one (Qt's input
// method): whether it shows and the screen area it takes. A shell that
// shortens the window for its keyboard instead reports nothing; the
// window's new height is then all a layout has to follow.
class InputPanel : public QObject
{
    Q_OBJECT
public:
    static InputPanel* instance();

    bool isShown() const { return m_shown; }
    // In global coordinates; empty where the platform does not say.
    QRect area() const { return m_area; }
    // How many pixels at the bottom of `w` the keyboard covers: none while
    // it is hidden or its area is not known.
    int coveredHeight(const QWidget* w) const;

    // What the platform reports; announced when it changes.
    void report(bool shown, QRect area);

Q_SIGNALS:
    void changed();

private:
    InputPanel();
    void readPlatform();

    bool m_shown = false;
    QRect m_area;
};

} // namespace quorvanth
