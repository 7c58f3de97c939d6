#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace quorvanth {

class TimerSource;
class TimerHandle;

// What a bar leads with: nothing, a white icon (success and failure of an
// action also colour the bar green and red), or a small spinner for work
// that is under way.
enum class SnackBarKind
{
    plain,
    success,
    failure,
    disconnected,
    loading
};

struct SnackBar
{
    QString message;
    std::chrono::milliseconds duration{4000};
    QString actionLabel;
    std::function<void()> onAction;
    QColor background; // invalid: the kind's, else the theme's
    SnackBarKind kind = SnackBarKind::plain;
};

// The window's snack-bar messenger: one bar at a time along the bottom edge,
// later ones queued, each shown for its duration.
class SnackBarHost : public QWidget
{
    Q_OBJECT
public:
    SnackBarHost(QWidget* window, TimerSource* timers);
    ~SnackBarHost() override;

    void showSnackBar(SnackBar bar);
    // Shows `bar` at once in place of the current one; queued bars still
    // follow. For a state that is current now (a loading message), which
    // would be out of date after waiting its turn.
    void showSnackBarNow(SnackBar bar);
    void hideCurrent();
    // Drops the current bar and everything queued.
    void clear();

    bool isShowing() const { return m_current != nullptr; }
    QString currentMessage() const;
    SnackBarKind currentKind() const;
    // The fill the current bar is painted with.
    QColor currentBackground() const;
    int queued() const { return int(m_queue.size()); }

    static SnackBarHost* of(const QWidget* w);

    // A widget floating over the window's lower edge (an action button)
    // that bars must never cover: while it shows, a bar over its columns
    // sits above it.
    static void keepClearOf(QWidget* floating);

Q_SIGNALS:
    void barChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showNext();
    void place();
    // Where a bar's lower edge may reach, with the floating widgets that
    // share its columns below it.
    int bottomFor(int left, int right);

    TimerSource* m_timers;
    std::deque<SnackBar> m_queue;
    std::unique_ptr<SnackBar> m_current;
    std::unique_ptr<TimerHandle> m_timer;
    QLabel* m_lead;
    class CircularProgress* m_spinner;
    QLabel* m_label;
    QPushButton* m_action;
    QList<QPointer<QWidget>> m_watched;
};

} // namespace quorvanth
