#pragma once

#include <QObject>
#include <QPointer>

class QShortcut;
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
    enum class Keys
    {
        escapeToo,
        // For a page that already answers Escape in its own way.
        notEscape,
    };

    explicit BackRequest(QWidget* page, Keys keys = Keys::escapeToo);
    ~BackRequest() override;

    // Off: the keys and the button do what they would without the page
    // (a dialog that is a page only on a compact window).
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // On while `widget` shows (a bar that only the page layout shows).
    void followVisibility(QWidget* widget);

Q_SIGNALS:
    void requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_followed;
    QList<QShortcut*> m_shortcuts;
    bool m_enabled = true;
};

} // namespace quorvanth
