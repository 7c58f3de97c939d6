#pragma once

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace quorvanth {

// The page frame of the account screens: the window's background, a
// vertically scrolling page without an app bar, and a column at most
// `maxWidth` wide centred in it (vertically too when it fits). Screens fill
// contentLayout(); the field that takes the focus is scrolled into view.
class AuthScaffold : public QWidget
{
    Q_OBJECT
public:
    explicit AuthScaffold(int maxWidth, QWidget* parent = nullptr);

    QWidget* column() const { return m_column; }
    QVBoxLayout* contentLayout() const { return m_columnLayout; }
    int maxWidth() const { return m_maxWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitColumn();
    // Scroll pages size their content by its size hint; the column claims
    // the height its wrapped texts need at its width instead.
    void fitHeight();

    int m_maxWidth;
    QScrollArea* m_scroll;
    QWidget* m_page;
    QWidget* m_column;
    QVBoxLayout* m_columnLayout;
};

} // namespace quorvanth
