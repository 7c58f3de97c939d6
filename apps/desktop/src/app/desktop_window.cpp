#include "app/desktop_window.h"

#include "core/platform/window_manager.h"
#include "core/storage/key_value_box.h"
#include "core/utils/clock.h"
#include "core/utils/json_depth.h"
#include "features/settings/models/settings_model.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace quorvanth {
namespace desktop_window {

namespace {

// A stored coordinate: a finite JSON number within what a screen can hold.
std::optional<double> coordinate(const nlohmann::ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value) || std::abs(value) > 100000.0)
        return std::nullopt;
    return value;
}

bool rememberWindowPosition(const KeyValueBox* box)
{
    const auto stored = box->get(QLatin1String(SettingsBox::appSettingsKey));
    // No text there (nothing, or a value of another kind such as 42): the
    // setting's default. Only a text that does not decode gives no bounds.
    if (!stored || !stored->is_string())
        return true;
    return SettingsModel::fromStoredValue(*stored).rememberWindowPosition;
}

} // namespace

std::optional<QRectF> readSavedWindowBounds(const KeyValueBox* box)
{
    if (!box)
        return std::nullopt;
    try {
        if (!rememberWindowPosition(box))
            return std::nullopt;
        const auto stored = box->get(QLatin1String(kBoundsKey));
        if (!stored || !stored->is_string())
            return std::nullopt;
        const std::string& text = stored->get_ref<const std::string&>();
        // Bounds are one flat object; anything deeper is not worth a tree.
        if (jsonNestingDepth(text, 1) > 1)
            return std::nullopt;
        const auto json = nlohmann::ordered_json::parse(text);
        if (!json.is_object())
            return std::nullopt;
        const auto x = coordinate(json, "x");
        const auto y = coordinate(json, "y");
        const auto w = coordinate(json, "width");
        const auto h = coordinate(json, "height");
        if (!x || !y || !w || !h)
            return std::nullopt;
        if (*w >= kMinimumWidth && *h >= kMinimumHeight && *x >= -200 && *y >= -200 && *x <= 20000 &&
            *y <= 20000)
            return QRectF(*x, *y, *w, *h);
    } catch (...) {
    }
    return std::nullopt;
}

QRectF keepOnScreen(const QRectF& bounds, const QList<QRect>& screens, const QRect& primary)
{
    // The screen holding most of the window; the window is made to fit inside
    // it, since a window without a title bar that reaches past the screen's
    // edge (saved on a larger screen, or before a monitor was unplugged)
    // cannot be dragged back and hides its controls there.
    QRectF home;
    qreal homeArea = 0;
    for (const QRect& screen : screens) {
        const QRectF shared = QRectF(screen).intersected(bounds);
        const qreal area = shared.width() * shared.height();
        if (area > homeArea) {
            homeArea = area;
            home = QRectF(screen);
        }
    }
    if (home.isEmpty()) {
        if (primary.isEmpty())
            return bounds;
        QRectF centred(QPointF(0, 0), bounds.size().boundedTo(QRectF(primary).size()));
        centred.moveCenter(QRectF(primary).center());
        return centred;
    }
    QRectF fitted(bounds.topLeft(), bounds.size().boundedTo(home.size()));
    if (fitted.right() > home.right())
        fitted.moveRight(home.right());
    if (fitted.bottom() > home.bottom())
        fitted.moveBottom(home.bottom());
    if (fitted.left() < home.left())
        fitted.moveLeft(home.left());
    if (fitted.top() < home.top())
        fitted.moveTop(home.top());
    return fitted;
}

QCoro::Task<void> setUpDesktopWindow(WindowManager* wm, const KeyValueBox* settingsBox)
{
    co_await wm->waitUntilReady();
    std::optional<QRectF> bounds = readSavedWindowBounds(settingsBox);
    if (bounds) {
        QList<QRect> screens;
        for (const QScreen* s : QGuiApplication::screens())
            screens << s->availableGeometry();
        const QScreen* primary = QGuiApplication::primaryScreen();
        bounds = keepOnScreen(*bounds, screens, primary ? primary->availableGeometry() : QRect());
    }

    WindowManager::Options options;
    options.size = bounds ? bounds->size().toSize() : QSize(kDefaultWidth, kDefaultHeight);
    options.centre = !bounds;
    options.minimumSize = QSize(kMinimumWidth, kMinimumHeight);
    options.title = QStringLiteral("Quorvanth");
    options.hiddenTitleBar = true;
    options.transparentBackground = true;
    co_await wm->applyOptions(options);

    if (bounds)
        wm->setBounds(*bounds);
    wm->show();
    wm->focus();
}

} // namespace desktop_window

WindowBoundsSaver::WindowBoundsSaver(WindowManager* wm, KeyValueBox* box, TimerSource* timers,
                                     QObject* parent)
    : QObject(parent), m_windowManager(wm), m_box(box), m_timers(timers)
{
    connect(wm, &WindowManager::moved, this, &WindowBoundsSaver::onWindowMoved);
    connect(wm, &WindowManager::resized, this, &WindowBoundsSaver::onWindowResized);
}

WindowBoundsSaver::~WindowBoundsSaver() = default;

void WindowBoundsSaver::schedule()
{
    m_pending = m_timers->singleShot(std::chrono::milliseconds(kDelayMs), [this] { save(); });
}

void WindowBoundsSaver::save()
{
    try {
        if (m_windowManager->isMaximized() || m_windowManager->isFullScreen() ||
            m_windowManager->isMinimized())
            return;
        const QRectF b = m_windowManager->bounds();
        nlohmann::ordered_json json;
        // Doubles, so a whole number keeps its ".0" in the text.
        json["x"] = double(b.left());
        json["y"] = double(b.top());
        json["width"] = double(b.right() - b.left());
        json["height"] = double(b.bottom() - b.top());
        if (m_box)
            m_box->putString(QLatin1String(desktop_window::kBoundsKey), QString::fromStdString(json.dump()));
    } catch (...) {
        // The previous bounds stay; nothing to tell the user.
    }
}

} // namespace quorvanth
