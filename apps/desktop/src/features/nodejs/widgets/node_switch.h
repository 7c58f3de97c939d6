#pragma once

#include <QAbstractButton>

namespace quorvanth {

// The Node.js dialogs' on/off switch: an accent track with a white knob
// when on, an outlined track when off. `clicked` reports the user's flips.
class NodeSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit NodeSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvanth
