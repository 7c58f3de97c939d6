#pragma once

#include <QList>
#include <QWidget>

#include <optional>

namespace quorvanth {

// Dialog actions at the end edge: side by side, 8 apart, while they fit.
// When they do not, each keeps its own size: stacked 8 apart, the first on
// top, each aligned at the end (`mayStack`, compact windows); otherwise
// wrapped onto further rows, 8 apart, each row aligned at the end.
class QVActionBar : public QWidget
{
    Q_OBJECT
public:
    QVActionBar(QList<QWidget*> actions, std::optional<int> actionHeight, bool mayStack,
                QWidget* parent = nullptr);

    // Whether the actions stand side by side at this width.
    bool fitsInRow(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize actionSize(const QWidget* action) const;
    int rowWidth() const;
    // The actions in rows at `width`, first action first.
    QList<QList<QWidget*>> rowsAt(int width) const;

    QList<QWidget*> m_actions;
    std::optional<int> m_actionHeight;
    bool m_mayStack;
};

} // namespace quorvanth
