#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <vector>

namespace quorvanth {

class OverlayLayer;

// Modal overlays inside the main window: each shown widget sits centred
// above a barrier that takes every click meant for what lies below. No
// nested event loop: `show` is a task that completes when the overlay closes.
class OverlayHost : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        bool barrierDismissible = true;
        QColor barrierColor = QColor(0, 0, 0, 138);
        // Along the bottom edge, the window's width (at most 640 pixels),
        // instead of centred: a bottom sheet.
        bool bottomSheet = false;
    };

    explicit OverlayHost(QWidget* window);

    // Shows `content` (the host takes ownership) and completes with the value
    // given to `close`, or an invalid QVariant when the barrier, Escape or the
    // host's end dismissed it.
    QCoro::Task<QVariant> show(QWidget* content, Options options);
    QCoro::Task<QVariant> show(QWidget* content) { return show(content, Options{}); }

    // Closes the overlay holding `content` with `result`. Nothing when it is
    // not shown (a second close of the same overlay is ignored).
    void close(QWidget* content, const QVariant& result = {});
    // Changes the barrier of the overlay holding `content`, for content that
    // switches between a dialog and a full-screen page while shown.
    void setOptions(QWidget* content, Options options);
    // Dismisses the top overlay as a barrier tap would, when it allows that.
    bool dismissTop();

    int depth() const { return int(m_layers.size()); }
    QWidget* topContent() const;

    // The host of the window `w` lives in, or null.
    static OverlayHost* of(const QWidget* w);
    // Centres shown content at its size hint again, for content whose size
    // changes while it is shown (on its LayoutRequest).
    static void recentre(QWidget* content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish(OverlayLayer* layer, const QVariant& result);
    void relayout();

    std::vector<QPointer<OverlayLayer>> m_layers;
};

} // namespace quorvanth
