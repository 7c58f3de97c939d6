#pragma once

#include "core/theme/qv_icons.h"

#include <QAbstractButton>

namespace quorvanth {

// The floating upload button: an accent disc with a white icon.
class FloatingActionButton : public QAbstractButton
{
public:
    FloatingActionButton(QVIconId icon, const QString& tooltip, QWidget* parent);
    QSize sizeHint() const override { return QSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVIconId m_icon;
};

} // namespace quorvanth
