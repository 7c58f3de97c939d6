#pragma once

#include <QString>

#include <functional>

class QHBoxLayout;
class QWidget;

namespace quorvanth {

class QVIconButton;

// The top bar of a dialog shown as a full-screen page on a compact window:
// a large close button at its start; the caller adds the title and its
// actions to `row`. The bar is named "<name>PageBar", its button
// "<name>PageClose". While the bar shows, Alt+Left and the mouse's back
// button in `parent` do what the button does.
struct QVPageBar
{
    QWidget* bar = nullptr;
    QHBoxLayout* row = nullptr;
    QVIconButton* close = nullptr;
};

QVPageBar qvPageBar(QWidget* parent, const QString& name, std::function<void()> onClose, int endMargin = 4);

} // namespace quorvanth
