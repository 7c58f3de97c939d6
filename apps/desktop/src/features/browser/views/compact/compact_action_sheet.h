#pragma once

#include "features/browser/views/file_browser_screen.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace quorvanth {

// The file action sheet of the compact browser: a bottom sheet with a drag
// handle, the entry's icon and name, and one row per action. A row closes
// the sheet; the caller acts on the answer after that.
class CompactActionSheet : public QWidget
{
    Q_OBJECT
public:
    CompactActionSheet(const QVFileItemData& entry, const QList<BrowserContextAction>& actions,
                       QWidget* parent = nullptr);

    // The chosen action, or none when the sheet was dismissed.
    static QCoro::Task<std::optional<BrowserContextAction>> show(QWidget* context, QVFileItemData entry,
                                                                 QList<BrowserContextAction> actions);

    const QList<BrowserContextAction>& actions() const { return m_actions; }
    // The row of `action`, for tests; null when not offered.
    QWidget* row(BrowserContextAction action) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<BrowserContextAction> m_actions;
    QHash<int, QWidget*> m_rows;
};

} // namespace quorvanth
