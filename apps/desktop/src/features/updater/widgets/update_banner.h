#pragma once

#include <QWidget>

namespace quorvanth {

// The band under the title bar that offers a new version. It takes no space
// while no update is on offer.
class UpdateBanner : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateBanner(QWidget* parent = nullptr);
};

} // namespace quorvanth
