#pragma once

#include "features/servers/views/add_server_screen.h"

#include <QList>
#include <QWidget>

#include <functional>

namespace quorvanth {

class ProtocolSegments;
class QVCard;
class QVIcon;

// The server form's protocol choice: four cards side by side on wide
// windows, segments with the chosen one's description on compact ones.
class ProtocolPicker : public QWidget
{
    Q_OBJECT
public:
    using Protocol = AddServerScreen::Protocol;

    explicit ProtocolPicker(std::function<void(Protocol)> onChoose, QWidget* parent = nullptr);

    void setSelected(Protocol protocol);
    void setCompact(bool compact);
    ProtocolSegments* segments() const { return m_segments; }

private:
    QWidget* m_cardsBox = nullptr;
    ProtocolSegments* m_segments = nullptr;
    QList<QVCard*> m_cards;
    QList<QVIcon*> m_icons;
};

} // namespace quorvanth
