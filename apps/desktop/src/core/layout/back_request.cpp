#include "core/layout/back_request.h"

#include <QApplication>
#include <QMouseEvent>
#include <QShortcut>
#include <QWidget>

namespace quorvanth {

namespace {

// Shows whenever its page shows: not hidden on purpose (a widget not yet
// shown counts as hidden to Qt until its window shows).
bool shownWithItsPage(const QWidget* widget)
{
    return !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

} // namespace

BackRequest::BackRequest(QWidget* page, Keys keys) : QObject(page), m_page(page)
{
    QList<QKeySequence> sequences{QKeySequence(Qt::ALT | Qt::Key_Left)};
    if (keys == Keys::escapeToo)
        sequences.prepend(QKeySequence(Qt::Key_Escape));
    for (const QKeySequence& sequence : sequences) {
        auto* shortcut = new QShortcut(sequence, page);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &BackRequest::requested);
        m_shortcuts << shortcut;
    }
    // The back button reaches whichever child is under the pointer, and
    // most of them ignore buttons they do not know.
    qApp->installEventFilter(this);
}

BackRequest::~BackRequest()
{
    qApp->removeEventFilter(this);
}

void BackRequest::setEnabled(bool enabled)
{
    m_enabled = enabled;
    for (QShortcut* shortcut : std::as_const(m_shortcuts))
        shortcut->setEnabled(enabled);
}

void BackRequest::followVisibility(QWidget* widget)
{
    m_followed = widget;
    setEnabled(shownWithItsPage(widget));
}

bool BackRequest::eventFilter(QObject* watched, QEvent* event)
{
    if (m_followed && watched == m_followed) {
        // Sent for the bar's own show and hide, even while its page is not
        // shown (then no Show or Hide comes).
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
            setEnabled(shownWithItsPage(m_followed));
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress || !m_enabled || !m_page || !m_page->isVisible())
        return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::BackButton)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != m_page && !m_page->isAncestorOf(widget)))
        return false;
    Q_EMIT requested();
    return true;
}

} // namespace quorvanth
