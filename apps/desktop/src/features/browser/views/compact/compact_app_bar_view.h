#pragma once

#include "features/browser/views/compact/compact_browser_rules.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace quorvanth {

class QVText;

// The compact browser's top bar in its two forms: the normal bar (back,
// server name, transfers with their badge, search toggle, overflow menu)
// and the multi-select bar (close, selected count, select all, download,
// delete). It draws what `CompactAppBar` says and reports presses.
class CompactAppBarView : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> back;
        std::function<void()> transfers;
        std::function<void()> toggleSearch;
        std::function<void(QWidget* anchor)> more;
        std::function<void()> close;
        std::function<void()> selectAll;
        std::function<void()> downloadSelected;
        std::function<void()> deleteSelected;
    };

    static constexpr int kHeight = 56;

    explicit CompactAppBarView(Actions actions, QWidget* parent = nullptr);

    void apply(const CompactAppBar& bar);
    const CompactAppBar& shown() const { return m_bar; }
    QString title() const;
    // The button of an action (or of "back"/"close" by object name), for
    // tests; null when the bar does not show it.
    QAbstractButton* button(const QString& objectName) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    Actions m_actions;
    CompactAppBar m_bar;
    bool m_built = false;
    QWidget* m_row = nullptr;
    QVText* m_title = nullptr;
};

} // namespace quorvanth
