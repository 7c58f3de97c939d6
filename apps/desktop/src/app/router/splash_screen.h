#pragma once

#include <QWidget>

class QLabel;

namespace quorvanth {

class CircularProgress;

// Shown while the sign-in state is not known yet; the redirect leaves it.
class SplashScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    QLabel* m_logo;
    CircularProgress* m_progress;
    QLabel* m_loading;
};

} // namespace quorvanth
