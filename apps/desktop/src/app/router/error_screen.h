#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace quorvanth {

class QVButton;

// The router's page for a location that matches no route.
class ErrorScreen : public QWidget
{
    Q_OBJECT
public:
    ErrorScreen(QString error, std::function<void()> onGoHome, QWidget* parent = nullptr);

    const QString& error() const { return m_error; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QString m_error;
    QLabel* m_title;
    QLabel* m_detail;
    QVButton* m_goHome;
};

} // namespace quorvanth
