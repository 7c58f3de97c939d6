/*
 * Turns a byte rate into text with ByteFormat and leaves measuring and drawing to QVText.
 */
#include "shared/widgets/qv_transfer_speed.h"

#include "core/theme/qv_typography.h"
#include "core/utils/byte_format.h"

namespace quorvanth {

QVTransferSpeed::QVTransferSpeed(qint64 bytesPerSecond, QWidget* parent)
    : QVText(
          ByteFormat::speed(bytesPerSecond), QVTypography::labelMedium(),
          [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, parent)
{
}

// Rates that format to the same text cause no new layout or repaint, since setText() returns
// early.
void QVTransferSpeed::setBytesPerSecond(qint64 bytesPerSecond)
{
    setText(ByteFormat::speed(bytesPerSecond));
}

} // namespace quorvanth
