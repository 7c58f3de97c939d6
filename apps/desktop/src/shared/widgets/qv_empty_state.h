#pragma once

#include "core/theme/qv_icons.h"

#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace quorvanth {

class QVText;
class QVPrimaryActionButton;

// A centred placeholder: a softly floating emblem with the icon, a title,
// an optional message and an optional call to action (shown only with both
// its label and its action).
class QVEmptyState : public QWidget
{
    Q_OBJECT
public:
    QVEmptyState(QVIconId icon, const QString& title, std::optional<QString> message = std::nullopt,
                 std::optional<QString> actionLabel = std::nullopt, std::function<void()> onAction = {},
                 QWidget* parent = nullptr);

    bool hasActionButton() const { return m_action != nullptr; }
    void setTitle(const QString& title);
    void setMessage(const QString& message);

    // The emblem's lift in pixels and the ring's border opacity at a point
    // (0..1) of the 3-second float cycle.
    static qreal floatOffsetAt(qreal t);
    static qreal ringOpacityAt(qreal t);

private:
    QVText* m_title;
    QVText* m_message = nullptr;
    QVPrimaryActionButton* m_action = nullptr;
};

} // namespace quorvanth
