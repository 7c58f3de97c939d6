#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace quorvanth {

// A spinner: a rotating arc of a given stroke, or, given a progress, an arc
// that still grows clockwise from the top (0..1).
class CircularProgress : public QWidget
{
    Q_OBJECT
public:
    explicit CircularProgress(int diameter, qreal stroke, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    // None: spinning.
    void setProgress(std::optional<double> progress);
    std::optional<double> progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_stroke;
    QColor m_color;
    int m_angle = 0;
    std::optional<double> m_progress;
    QVariantAnimation* m_spin;
};

} // namespace quorvanth
