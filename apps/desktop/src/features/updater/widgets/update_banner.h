#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace quorvanth {

class QVButton;
class QVIconButton;
class UpdateNotifier;

// The band under the title bar that offers a new version. It takes no space
// while no update is on offer.
class UpdateBanner : public QWidget
{
    Q_OBJECT
public:
    // `onUpdateNow` opens the update dialog.
    UpdateBanner(UpdateNotifier* notifier, std::function<void()> onUpdateNow, QWidget* parent = nullptr);

    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void apply();

    QPointer<UpdateNotifier> m_notifier;
    QLabel* m_icon;
    QLabel* m_text;
    QVButton* m_updateNow;
    QVIconButton* m_dismiss;
};

} // namespace quorvanth
