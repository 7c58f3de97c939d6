#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>

#include <QCoro/QCoroTask>

class QWidget;

namespace quorvanth {

// What the app needs of the desktop window: options, bounds, show and focus,
// the state questions, a window drag, and move/resize notifications.
class WindowManager : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QSize size;
        bool centre = false;
        QSize minimumSize;
        QString title;
        bool hiddenTitleBar = true;
        bool transparentBackground = true;
        bool skipTaskbar = false;
    };

    using QObject::QObject;

    virtual QCoro::Task<void> waitUntilReady() = 0;
    // Applies the options; completes once the window is ready to be shown.
    virtual QCoro::Task<void> applyOptions(const Options& options) = 0;
    virtual void setBounds(const QRectF& bounds) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isFullScreen() const = 0;
    virtual bool isMinimized() const = 0;
    virtual QRectF bounds() const = 0;
    virtual void startDragging() = 0;

Q_SIGNALS:
    void moved();
    void resized();
};

// A size that fits on a screen whose free area is `available`: each side
// no larger than the screen's (an empty area changes nothing).
QSize fitToScreen(const QSize& wanted, const QSize& available);

// Where a window of `size` sits centred on the free area `available`: a
// window as large as the area fills it exactly (QRect::center() rounds down
// and would push it one pixel past the top left edges).
QPoint centredOnScreen(const QSize& size, const QRect& available);

// The window manager of one top-level widget. A window cannot be larger
// than its screen: on a screen smaller than the asked minimum, the minimum
// (and the size) follow the screen's free area, also when the window moves
// to another screen or the area changes.
class QtWindowManager final : public WindowManager
{
    Q_OBJECT
public:
    explicit QtWindowManager(QWidget* window, QObject* parent = nullptr);

    QCoro::Task<void> waitUntilReady() override;
    QCoro::Task<void> applyOptions(const Options& options) override;
    void setBounds(const QRectF& bounds) override;
    void show() override;
    void focus() override;
    bool isMaximized() const override;
    bool isFullScreen() const override;
    bool isMinimized() const override;
    QRectF bounds() const override;
    void startDragging() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitMinimumToScreen();
    void followScreen();

    QPointer<QWidget> m_window;
    QSize m_minimumSize;
    QMetaObject::Connection m_screenArea;
};

} // namespace quorvanth
