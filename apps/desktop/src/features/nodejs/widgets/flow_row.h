#pragma once

#include <QLayout>
#include <QList>

namespace quorvanth {

// Widgets side by side at their size hints, left to right. With wrapping on,
// a widget that would pass the right edge starts a new line; off, they stay
// on one line and what does not fit is cut.
class FlowRow : public QLayout
{
public:
    explicit FlowRow(int spacing, QWidget* parent = nullptr);
    ~FlowRow() override;

    void setWrapping(bool wrapping);
    bool wrapping() const { return m_wrapping; }
    // How many lines the widgets take at the current width.
    int lineCount() const { return m_lines; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places (or only measures) the items in `rect`; answers the height used.
    int place(const QRect& rect, bool apply, int* lines = nullptr) const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
    bool m_wrapping = true;
    int m_lines = 0;
};

} // namespace quorvanth
