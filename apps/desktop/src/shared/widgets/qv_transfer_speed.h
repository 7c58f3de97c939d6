#pragma once

#include "shared/widgets/qv_text.h"

namespace quorvanth {

// A transfer speed ("1.5 MB/s") in the label style, secondary colour.
class QVTransferSpeed : public QVText
{
    Q_OBJECT
public:
    explicit QVTransferSpeed(qint64 bytesPerSecond, QWidget* parent = nullptr);
    void setBytesPerSecond(qint64 bytesPerSecond);
};

} // namespace quorvanth
