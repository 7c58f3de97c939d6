#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace quorvanth {

// The back request of a compact page on a desktop keyboard and mouse:
// Escape, Alt+Left and the mouse's back button anywhere in the page ask the
// page to go back; the page decides what that means. Keys count only while
// the focus is inside the page, so a dialog or sheet over it keeps its own
// Escape; the back button counts on the page's own widgets.
class BackRequest : public QObject
{
    Q_OBJECT
public:
    explicit BackRequest(QWidget* page);
    ~BackRequest() override;

Q_SIGNALS:
    void requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_page;
};

} // namespace quorvanth
