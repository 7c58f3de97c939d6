#pragma once

#include <QList>
#include <QWidget>

namespace quorvanth {

// The 48-pixel bar above the content: leading, a gap of 12, the children,
// a flexible space, trailing; surface colour with a line at the bottom.
class QVToolbar : public QWidget
{
    Q_OBJECT
public:
    QVToolbar(QWidget* leading, QList<QWidget*> children, QWidget* trailing, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvanth
