#pragma once

#include "features/nodejs/models/node_models.h"
#include "features/nodejs/models/process_card_rules.h"

#include <QWidget>

namespace quorvanth {

class FlowRow;

class QVColorsExtension;

// One tool of the server: in its colour with the version (or "Available")
// and a check mark when found, grey with "Not installed" when not.
class CapabilityBadgeView : public QWidget
{
    Q_OBJECT
public:
    explicit CapabilityBadgeView(CapabilityBadge badge, QWidget* parent = nullptr);

    const CapabilityBadge& badge() const { return m_badge; }
    QString caption() const;
    // The name and caption as drawn at the badge's width (elided if short).
    QString shownName() const;
    QString shownCaption() const;
    bool showsCheck() const { return m_badge.available; }
    // The tool's own colour; grey when not available.
    QColor iconColor() const;
    QColor background() const;

    static QColor toolColor(CapabilityBadge::Tool tool);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textWidth() const;

    CapabilityBadge m_badge;
};

// "Server Capabilities" and the Node.js, npm and PM2 badges side by side,
// wrapping onto further lines when the width runs out.
class CapabilitiesBadges : public QWidget
{
    Q_OBJECT
public:
    explicit CapabilitiesBadges(const NodeCapabilities& capabilities, QWidget* parent = nullptr);
    void setCapabilities(const NodeCapabilities& capabilities);
    QList<CapabilityBadgeView*> badges() const { return m_badges; }

private:
    QList<CapabilityBadgeView*> m_badges;
    FlowRow* m_row;
};

} // namespace quorvanth
