#pragma once

#include <QAbstractButton>

namespace quorvanth {

// The app's on/off switch: an accent track with a white knob when on, an
// outlined track when off, a ring while focused. `clicked` reports the
// user's flips only, never setChecked.
class QVSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit QVSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvanth
