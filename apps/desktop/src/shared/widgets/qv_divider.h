#pragma once

#include <QWidget>

namespace quorvanth {

// A one-pixel horizontal line in the border colour of the current theme.
class QVDivider : public QWidget
{
    Q_OBJECT
public:
    explicit QVDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvanth
