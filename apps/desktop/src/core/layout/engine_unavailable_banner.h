#pragma once

#include <QWidget>

class QLabel;

namespace quorvanth {

// The band shown above every page when the transfer engine did not load.
class EngineUnavailableBanner : public QWidget
{
    Q_OBJECT
public:
    explicit EngineUnavailableBanner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    QLabel* m_icon;
    QLabel* m_text;
};

} // namespace quorvanth
