#include "core/platform/window_manager.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace quorvanth {

QtWindowManager::QtWindowManager(QWidget* window, QObject* parent) : WindowManager(parent), m_window(window)
{
    window->installEventFilter(this);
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
    if (options.hiddenTitleBar)
        m_window->setWindowFlag(Qt::FramelessWindowHint, true);
    if (options.skipTaskbar)
        m_window->setWindowFlag(Qt::Tool, true);
    m_window->setMinimumSize(options.minimumSize);
    m_window->resize(options.size);
    if (options.centre) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            m_window->move(area.center() - QPoint(options.size.width() / 2, options.size.height() / 2));
        }
    }
    co_return;
}

void QtWindowManager::setBounds(const QRectF& bounds)
{
    if (!m_window)
        return;
    const QRect r = bounds.toAlignedRect();
    m_window->resize(r.size());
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
    }
    return WindowManager::eventFilter(watched, event);
}

} // namespace quorvanth
