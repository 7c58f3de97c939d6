#pragma once

#include <QWidget>

class QLabel;

namespace quorvanth {

class CircularProgress;
class KeyringActivity;

// Shown while the sign-in state is not known yet; the redirect leaves it.
// While the keyring is waited on (it may be asking for its password), it
// says so, and that cancelling continues without it.
class SplashScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);
    SplashScreen(KeyringActivity& keyring, QWidget* parent = nullptr);

    // The line under the progress ring.
    QString statusText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLook();
    void applyStatus();

    QLabel* m_logo;
    CircularProgress* m_progress;
    QLabel* m_loading;
    KeyringActivity& m_keyring;
};

} // namespace quorvanth
