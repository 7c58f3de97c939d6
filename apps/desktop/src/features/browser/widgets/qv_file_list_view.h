#pragma once

#include <QListView>

#include <memory>

class QVariantAnimation;

namespace quorvanth {

class Clock;
class QVFileListDelegate;
class QVFileListModel;
enum class QVFileListMode;

// The item view under the listing. It keeps no selection and no current
// item, never takes focus and ignores keys; a tap, a double tap and a
// secondary click on an entry are reported by row.
class QVFileListView final : public QListView
{
    Q_OBJECT
public:
    QVFileListView(QVFileListModel* model, QWidget* parent);

    void setMode(QVFileListMode mode);
    void setClock(std::shared_ptr<const Clock> clock);
    // The width row cells are laid out over: the listing's, scroll bar included.
    void setLayoutWidth(int width);
    QVFileListDelegate* fileDelegate() const { return m_delegate; }
    // The entry under `pos` (viewport coordinates), or -1; in the grid only
    // the tile counts, not the gap around it.
    int rowAt(const QPoint& pos) const;
    int gridColumns() const { return m_columns; }

Q_SIGNALS:
    void rowTapped(int row);
    void rowDoubleTapped(int row);
    void rowContextMenu(int row, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void updateGrid();
    void setHoverRow(int row);
    void repaintRow(int row);

    QVFileListModel* m_model;
    QVFileListDelegate* m_delegate;
    QVariantAnimation* m_hoverFade;
    std::shared_ptr<const Clock> m_clock;
    QVFileListMode m_mode;
    int m_layoutWidth = 0;
    int m_columns = 1;
    int m_pressRow = -1;
    Qt::MouseButton m_pressButton = Qt::NoButton;
    int m_hoverRow = -1;
};

} // namespace quorvanth
