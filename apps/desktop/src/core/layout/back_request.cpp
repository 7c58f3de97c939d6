#include "core/layout/back_request.h"

#include <QApplication>
#include <QMouseEvent>
#include <QShortcut>
#include <QWidget>

namespace quorvanth {

BackRequest::BackRequest(QWidget* page) : QObject(page), m_page(page)
{
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        auto* shortcut = new QShortcut(keys, page);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &BackRequest::requested);
    }
    // The back button reaches whichever child is under the pointer, and
    // most of them ignore buttons they do not know.
    qApp->installEventFilter(this);
}

BackRequest::~BackRequest()
{
    qApp->removeEventFilter(this);
}

bool BackRequest::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || !m_page || !m_page->isVisible())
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
