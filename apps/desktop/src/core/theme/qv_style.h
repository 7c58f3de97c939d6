#pragma once

#include <QProxyStyle>

namespace quorvanth {

// Fusion with the few behaviours the style sheet cannot set: the tooltip
// delay and the icon sizes of Qt's own controls.
class QVStyle : public QProxyStyle
{
    Q_OBJECT
public:
    explicit QVStyle(QStyle* base);

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

} // namespace quorvanth
