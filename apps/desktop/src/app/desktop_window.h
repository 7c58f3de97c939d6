#pragma once

#include "features/settings/repositories/settings_box.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QRectF>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace quorvanth {

class KeyValueBox;
class TimerHandle;
class TimerSource;
class WindowManager;

// Saved window bounds: read at start, written 500 ms after the last move or
// resize (never while maximised, full screen or minimised).
namespace desktop_window {

inline constexpr auto kBoundsKey = SettingsBox::windowBoundsKey;
inline constexpr int kDefaultWidth = 1280;
inline constexpr int kDefaultHeight = 800;
inline constexpr int kMinimumWidth = 900;
inline constexpr int kMinimumHeight = 600;

// The accepted saved bounds of the "settings" box, or nothing.
std::optional<QRectF> readSavedWindowBounds(const KeyValueBox* settingsBox);

// Bounds are made to lie inside the (available area of the) screen that holds
// most of them, shrunk to it where they are larger; bounds on no attached
// screen are centred on the primary screen. A window without a title bar
// could not be dragged back.
QRectF keepOnScreen(const QRectF& bounds, const QList<QRect>& screens, const QRect& primary);

// Applies the options and bounds, shows and focuses the window.
QCoro::Task<void> setUpDesktopWindow(WindowManager* windowManager, const KeyValueBox* settingsBox);

} // namespace desktop_window

class WindowBoundsSaver : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDelayMs = 500;

    WindowBoundsSaver(WindowManager* windowManager, KeyValueBox* settingsBox, TimerSource* timers,
                      QObject* parent = nullptr);
    ~WindowBoundsSaver() override;

    void onWindowMoved() { schedule(); }
    void onWindowResized() { schedule(); }

private:
    void schedule();
    void save();

    WindowManager* m_windowManager;
    KeyValueBox* m_box;
    TimerSource* m_timers;
    std::unique_ptr<TimerHandle> m_pending;
};

} // namespace quorvanth
