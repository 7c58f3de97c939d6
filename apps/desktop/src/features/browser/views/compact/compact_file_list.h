#pragma once

#include "features/browser/models/qv_file_item_data.h"

#include <QListView>
#include <QSet>
#include <QStringList>

namespace quorvanth {

class Clock;
class CompactFileRows;
class LongPress;
class PullToRefresh;
class TimerSource;

// The compact browser's rows: one touch-sized row per entry, painted on
// demand by a delegate (64 pixels with a details line, 56 without), with a
// checkbox in multi-select and a "more" button outside it. A tap, a long
// press, the more button and a pull at the top are reported; the screen
// decides what they do.
class CompactFileList : public QListView
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;
    static constexpr int kPlainRowHeight = 56;
    static constexpr int kLeadingWidth = 48;
    static constexpr int kMoreWidth = 48;
    static constexpr int kMargin = 16;

    // `clock` dates the rows; `timers` runs the long press (null: Qt's).
    CompactFileList(const Clock* clock, TimerSource* timers, QWidget* parent = nullptr);
    ~CompactFileList() override;

    // Other time sources (tests); null: the system's.
    void setSources(const Clock* clock, TimerSource* timers);
    const Clock* clock() const { return m_clock; }

    void setRows(const QList<QVFileItemData>& rows);
    const QList<QVFileItemData>& rows() const;
    void setMultiSelect(bool on);
    void setSelectedNames(const QSet<QString>& names);

    // Where the row of `name` is, in viewport coordinates (empty when not
    // listed), and where its more button is.
    QRect rowRect(const QString& name) const;
    QRect moreButtonRect(const QString& name) const;
    PullToRefresh* pull() const { return m_pull; }

    // Blank room below the last row, so that the list can scroll the row
    // clear of a button floating over its lower end (0: none).
    void setEndInset(int pixels);
    int endInset() const { return m_endInset; }

    // Whether the row has a details line: a file with a size or a time.
    static bool hasDetails(const QVFileItemData& entry);
    static int rowHeight(const QVFileItemData& entry);

Q_SIGNALS:
    void tapped(const quorvanth::QVFileItemData& entry);
    void longPressed(const quorvanth::QVFileItemData& entry);
    void moreRequested(const quorvanth::QVFileItemData& entry);
    void refreshRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int rowAt(const QPoint& pos) const;
    // The row's own part of its item (the last item also holds the inset).
    QRect rowRect(int row) const;

    const Clock* m_clock;
    CompactFileRows* m_model;
    LongPress* m_longPress;
    PullToRefresh* m_pull;
    int m_endInset = 0;
    int m_pressedRow = -1;
    QPoint m_pressedAt;
};

} // namespace quorvanth
