#pragma once

#include <QWidget>

class QVariantAnimation;

namespace quorvanth {

enum class QVProgressBarVariant
{
    normal,
    success,
    warning,
    error
};

// The filled share of a progress bar: the value clamped to 0..1, and 0 for
// a value that is not a number.
double qvProgressFill(double value);

// A pill-shaped bar whose fill moves to a new value over 300 ms (ease-out),
// growing from 0 when first shown.
class QVProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit QVProgressBar(double value, QVProgressBarVariant variant = QVProgressBarVariant::normal,
                           int height = 4, QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return m_value; }
    void setVariant(QVProgressBarVariant variant);
    // The fill drawn right now (follows the animation).
    double shownFill() const { return m_shown; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void animateTo(double fill);

    double m_value;
    double m_shown = 0;
    QVProgressBarVariant m_variant;
    int m_height;
    QVariantAnimation* m_animation;
    bool m_everShown = false;
};

} // namespace quorvanth
