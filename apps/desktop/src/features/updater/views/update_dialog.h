#pragma once

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace quorvanth {

class QVProgressBar;
class UpdateNotifier;

// The modal dialog that follows an update from its offer through download
// and install, and shows failures and the manual route. It keeps no state of
// its own: every change of the notifier's state is shown as it comes.
class UpdateDialog : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateDialog(UpdateNotifier* notifier, QWidget* parent = nullptr);

    // Opens the dialog above `context`'s window (a click outside does not
    // close it); completes when it is closed.
    static QCoro::Task<void> show(QWidget* context, UpdateNotifier* notifier);

    // What the dialog shows, for tests and screenshots.
    QString titleText() const;
    QStringList bodyTexts() const;
    QStringList buttonTexts() const;
    // Presses the button with that text; false when there is none.
    bool press(const QString& text);

    QSize sizeHint() const override;

Q_SIGNALS:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();
    void rebuildBody();
    void rebuildButtons();
    void updateProgress();
    QLabel* addText(const QString& text, bool centred = false);
    void addInfoRow(const QString& label, const QString& value);

    QPointer<UpdateNotifier> m_notifier;
    QLabel* m_headerIcon;
    QLabel* m_title;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    QHBoxLayout* m_buttons;
    QWidget* m_buttonRow;
    QVProgressBar* m_bar = nullptr;
    QLabel* m_sizes = nullptr;
    QLabel* m_percent = nullptr;
    int m_shownStatus = -1;
};

} // namespace quorvanth
