#pragma once

#include "features/browser/models/qv_file_item_data.h"

#include <QList>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>

class QAbstractItemView;
class QLabel;
class QStackedLayout;

namespace quorvanth {

class Clock;
class CircularProgress;
class QVFileListModel;
class QVFileListView;

// How the listing lays out its entries.
enum class QVFileListMode
{
    list,
    grid
};

// "QVFileListMode.list", "QVFileListMode.grid".
QString toString(QVFileListMode mode);

// The entries of one remote directory as rows or tiles. A stateless view of
// what it is given: the screen orders and filters the entries, owns the
// selection and decides what a tap does. One model and one item view paint
// every entry, so a folder of 100,000 entries costs no widget per entry.
//
// Keys: neither this widget nor its view ever takes keyboard focus, so the
// screen's shortcuts (Space, Enter, Delete, Escape, Ctrl+letters, arrows)
// reach the screen's focused widget untouched. A key press that still lands
// here is ignored and propagates to the parent.
class QVFileList : public QWidget
{
    Q_OBJECT
public:
    explicit QVFileList(QWidget* parent = nullptr);
    ~QVFileList() override;

    // Shown in the given order; replaces the entries with one model reset.
    void setFiles(QList<QVFileItemData> files);
    void setMode(QVFileListMode mode);
    // An entry is selected when its name is in the set.
    void setSelectedNames(QSet<QString> names);
    // A spinner instead of the entries.
    void setLoading(bool loading);
    // Shown when there are no entries.
    void setEmptyMessage(QString message);
    // The "now" of the date texts; the system clock by default.
    void setClock(std::shared_ptr<const Clock> clock);

    const QList<QVFileItemData>& files() const;
    QVFileListMode mode() const { return m_mode; }
    const QSet<QString>& selectedNames() const;
    bool isLoading() const { return m_loading; }
    QString emptyMessage() const;

    // What is on screen now.
    enum class Content
    {
        spinner,
        empty,
        entries
    };
    Content content() const;

    // The item view showing the entries, for scrolling and hit tests.
    QAbstractItemView* view() const;

Q_SIGNALS:
    void itemTapped(const QVFileItemData& item);
    void itemDoubleTapped(const QVFileItemData& item);
    // A secondary click on a row or a tile; the pointer's global position.
    void itemContextMenu(const QVFileItemData& item, QPoint globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateContent();
    void applyTheme();

    QVFileListMode m_mode = QVFileListMode::list;
    bool m_loading = false;
    QVFileListModel* m_model;
    QVFileListView* m_view;
    CircularProgress* m_spinner;
    QWidget* m_emptyPage;
    QLabel* m_emptyIcon;
    QLabel* m_emptyLabel;
    QStackedLayout* m_stack;
};

// The column captions above the listing, aligned with the cells of a row.
// Column keys: "name", "size", "modified". The active column carries an
// arrow for its direction; a click on a caption asks for that column.
class QVFileListHeader : public QWidget
{
    Q_OBJECT
public:
    explicit QVFileListHeader(QWidget* parent = nullptr);

    void setSort(QString column, bool ascending);
    QString sortColumn() const { return m_column; }
    bool sortAscending() const { return m_ascending; }
    // The column whose caption is at `pos`, or an empty key.
    QString columnAt(QPoint pos) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void captionClicked(const QString& column);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_column = QStringLiteral("name");
    bool m_ascending = true;
};

} // namespace quorvanth
