/*
 * Mirrors the state of Qt's input method and tells listeners when it changes. Signals from the
 * input method lead to readPlatform, which converts the area to global coordinates and passes it
 * to report; coveredHeight then measures a widget against the stored area.
 */
#include "core/layout/input_panel.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace quorvanth {

InputPanel* InputPanel::instance()
{
    // The application owns the panel. The guarded pointer turns null when it is deleted, so a
    // later call makes a new one.
    static QPointer<InputPanel> panel;
    if (!panel)
        panel = new InputPanel;
    return panel;
}

InputPanel::InputPanel() : QObject(QCoreApplication::instance())
{
    QInputMethod* method = QGuiApplication::inputMethod();
    connect(method, &QInputMethod::visibleChanged, this, &InputPanel::readPlatform);
    connect(method, &QInputMethod::keyboardRectangleChanged, this, &InputPanel::readPlatform);
    readPlatform();
}

void InputPanel::readPlatform()
{
    const QInputMethod* method = QGuiApplication::inputMethod();
    // The input method gives the keyboard in the focused window's coordinates.
    QRect area;
    const QRect keyboard = method->keyboardRectangle().toAlignedRect();
    if (const QWindow* window = QGuiApplication::focusWindow(); window && !keyboard.isEmpty())
        area = QRect(window->mapToGlobal(keyboard.topLeft()), keyboard.size());
    report(method->isVisible(), area);
}

void InputPanel::report(bool shown, QRect area)
{
    if (shown == m_shown && area == m_area)
        return;
    m_shown = shown;
    m_area = area;
    Q_EMIT changed();
}

int InputPanel::coveredHeight(const QWidget* w) const
{
    if (!m_shown || m_area.isEmpty() || !w)
        return 0;
    const QRect at(w->mapToGlobal(QPoint(0, 0)), w->size());
    const QRect covered = at.intersected(m_area);
    // Counts up from the widget's bottom row: a widget covering rows 100 to 599 under a keyboard
    // starting at 400 gives 599 - 400 + 1 = 200.
    return covered.isEmpty() ? 0 : at.bottom() - covered.top() + 1;
}

} // namespace quorvanth
