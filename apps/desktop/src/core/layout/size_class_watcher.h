#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

class QWidget;

namespace quorvanth {

// Follows the top-level window of a widget and reports when its width
// crosses the compact boundary, so that a dialog can switch between its
// dialog and full-screen layouts while it is open. It starts from the value
// the widget was built for and checks again once the widget has a window.
class SizeClassWatcher : public QObject
{
    Q_OBJECT
public:
    SizeClassWatcher(QWidget* widget, bool compact);

    bool isCompact() const { return m_compact; }

Q_SIGNALS:
    void compactChanged(bool compact);
    // Every resize of the window, before compactChanged.
    void windowResized(QSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    void check();

    QWidget* m_widget;
    QPointer<QWidget> m_window;
    bool m_compact;
};

} // namespace quorvanth
