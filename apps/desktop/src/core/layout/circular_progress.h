#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace quorvanth {

// An indeterminate spinner: a rotating arc of a given stroke.
class CircularProgress : public QWidget
{
    Q_OBJECT
public:
    explicit CircularProgress(int diameter, qreal stroke, QWidget* parent = nullptr);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_stroke;
    QColor m_color;
    int m_angle = 0;
    QVariantAnimation* m_spin;
};

} // namespace quorvanth
