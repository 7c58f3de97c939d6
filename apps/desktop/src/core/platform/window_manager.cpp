/*
 * Drives one top-level widget and keeps its size within the free area of its screen.
 * applyOptions() stores the wanted minimum and calls followScreen(), which connects to the current
 * screen and applies that minimum; the event filter calls it again after a screen change and turns
 * move and resize events into signals. The widget is held by a QPointer, so calls made after its
 * destruction find null and do nothing or return an empty answer.
 */
#include "core/platform/window_manager.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace quorvanth {

QSize fitToScreen(const QSize& wanted, const QSize& available)
{
    // True when either side is zero or less, which covers the QSize() that availableSize() returns
    // without a screen.
    if (available.isEmpty())
        return wanted;
    // 1200x900 on a free area of 1024x1000 gives 1024x900.
    return wanted.boundedTo(available);
}

QPoint centredOnScreen(const QSize& size, const QRect& available)
{
    // 800x600 in a 1920x1040 area starting at (0, 40) lands at (560, 260).
    return available.topLeft() +
           QPoint((available.width() - size.width()) / 2, (available.height() - size.height()) / 2);
}

namespace {

QScreen* screenOf(const QWidget* window)
{
    QScreen* screen = window ? window->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

QSize availableSize(const QWidget* window)
{
    const QScreen* screen = screenOf(window);
    return screen ? screen->availableGeometry().size() : QSize();
}

} // namespace

QtWindowManager::QtWindowManager(QWidget* window, QObject* parent) : WindowManager(parent), m_window(window)
{
    window->installEventFilter(this);
}

void QtWindowManager::fitMinimumToScreen()
{
    // The stored minimum is invalid until applyOptions() has run, so an earlier screen change sets
    // nothing.
    if (!m_window || !m_minimumSize.isValid())
        return;
    // Computed from the wanted minimum, not the widget's current one, so it grows back on a larger
    // screen.
    m_window->setMinimumSize(fitToScreen(m_minimumSize, availableSize(m_window)));
}

void QtWindowManager::followScreen()
{
    // Without this, each call would add a connection and screens left behind would still trigger
    // updates.
    disconnect(m_screenArea);
    if (QScreen* screen = screenOf(m_window))
        m_screenArea =
            connect(screen, &QScreen::availableGeometryChanged, this, [this] { fitMinimumToScreen(); });
    fitMinimumToScreen();
}

QCoro::Task<void> QtWindowManager::waitUntilReady()
{
    // The widget exists and the platform plug-in is up once the application is.
    co_return;
}

QCoro::Task<void> QtWindowManager::applyOptions(const Options& options)
{
    if (!m_window)
        co_return;
    m_window->setWindowTitle(options.title);
    // Changing a window flag hides a widget that is already visible, so show() has to come
    // afterwards.
    if (options.hiddenTitleBar)
        m_window->setWindowFlag(Qt::FramelessWindowHint, true);
    if (options.skipTaskbar)
        m_window->setWindowFlag(Qt::Tool, true);
    m_minimumSize = options.minimumSize;
    followScreen();
    const QSize size = fitToScreen(options.size, availableSize(m_window));
    m_window->resize(size);
    if (options.centre) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            m_window->move(centredOnScreen(size, screen->availableGeometry()));
        }
    }
    co_return;
}

void QtWindowManager::setBounds(const QRectF& bounds)
{
    if (!m_window)
        return;
    // Rounds outwards: left 10.4 with width 100.2 becomes left 10 with width 101.
    const QRect r = bounds.toAlignedRect();
    m_window->resize(fitToScreen(r.size(), availableSize(m_window)));
    m_window->move(r.topLeft());
}

void QtWindowManager::show()
{
    if (m_window)
        m_window->show();
}

void QtWindowManager::focus()
{
    if (!m_window)
        return;
    m_window->raise();
    m_window->activateWindow();
}

bool QtWindowManager::isMaximized() const
{
    return m_window && m_window->isMaximized();
}

bool QtWindowManager::isFullScreen() const
{
    return m_window && m_window->isFullScreen();
}

bool QtWindowManager::isMinimized() const
{
    return m_window && m_window->isMinimized();
}

QRectF QtWindowManager::bounds() const
{
    return m_window ? QRectF(m_window->geometry()) : QRectF();
}

void QtWindowManager::startDragging()
{
    // windowHandle() is null until the native window has been created.
    if (m_window && m_window->windowHandle())
        m_window->windowHandle()->startSystemMove();
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Move)
            Q_EMIT moved();
        else if (event->type() == QEvent::Resize)
            Q_EMIT resized();
        else if (event->type() == QEvent::ScreenChangeInternal)
            followScreen();
    }
    // The base class returns false, so the widget still receives the event.
    return WindowManager::eventFilter(watched, event);
}

} // namespace quorvanth
