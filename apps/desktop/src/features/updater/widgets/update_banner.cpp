#include "features/updater/widgets/update_banner.h"

namespace quorvanth {

UpdateBanner::UpdateBanner(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("UpdateBanner"));
    setFixedHeight(0);
    hide();
}

} // namespace quorvanth
