#pragma once

#include <QWidget>

class QVariantAnimation;

namespace quorvanth {

// The thin bar above rows that are being reloaded: an accent segment
// sweeping across a transparent track.
class CompactLoadingBar : public QWidget
{
public:
    explicit CompactLoadingBar(QWidget* parent);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QVariantAnimation* m_sweep;
};

} // namespace quorvanth
