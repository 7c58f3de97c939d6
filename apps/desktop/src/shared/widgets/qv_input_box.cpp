/*
 * Draws the frame around a line edit and stands in for it when clicked or focused. The edit itself
 * has no frame; the box watches its events and reads its focus and enabled state at each paint, so
 * that state is not copied. Only the error flag and the hover value belong to the box.
 */
#include "shared/widgets/qv_input_box.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_spacing.h"
#include "shared/widgets/qv_hover_animation.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace quorvanth {

QVInputBox::QVInputBox(QLineEdit* edit, QWidget* parent)
    : QWidget(parent), m_edit(edit), m_row(new QHBoxLayout(this)), m_hover(new QVHoverAnimation(this))
{
    m_row->setContentsMargins(12, 10, 12, 10);
    m_row->setSpacing(12);
    edit->setObjectName(QStringLiteral("qvFieldEdit"));
    edit->setFrame(false);
    edit->installEventFilter(this);
    // The edit takes all the spare width; widgets that callers add through row() keep their own
    // size.
    m_row->addWidget(edit, 1);
    setCursor(Qt::IBeamCursor);
    // Focus given to the box goes on to the edit.
    setFocusProxy(edit);
}

void QVInputBox::setHasError(bool hasError)
{
    m_hasError = hasError;
    update();
}

// The border depends on the edit's state, but a change there does not repaint the box, so these
// events trigger it. The event is not consumed and still reaches the edit.
bool QVInputBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut ||
                              event->type() == QEvent::EnabledChange))
        update();
    return QWidget::eventFilter(watched, event);
}

void QVInputBox::enterEvent(QEnterEvent* event)
{
    m_hover->setTarget(true);
    QWidget::enterEvent(event);
}

void QVInputBox::leaveEvent(QEvent* event)
{
    m_hover->setTarget(false);
    QWidget::leaveEvent(event);
}

void QVInputBox::mousePressEvent(QMouseEvent* event)
{
    // A press on the padding around the edit lands here and puts the focus in the edit.
    m_edit->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void QVInputBox::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    const bool focused = m_edit->hasFocus();
    const bool enabled = m_edit->isEnabled();
    int width = 1;
    QColor border = colors.borderColor();
    // Disabled wins over an error, and an error wins over focus. A focused field with an error
    // therefore keeps the error colour and shows focus by the 2-pixel width alone.
    if (!enabled) {
        border = colors.pick(QVColors::mutedBorder);
    } else if (m_hasError) {
        border = colors.errorColor();
        width = focused ? 2 : 1;
    } else if (focused) {
        border = colors.accentColor();
        width = 2;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the path, so the box is inset by half its width: 0.5 for a 1-pixel
    // border, 1 for a 2-pixel one. Otherwise the outer half would be cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0);
    QPainterPath shape;
    shape.addRoundedRect(box, QVSpacing::borderRadiusSm, QVSpacing::borderRadiusSm);
    const QColor fill = colors.pick(QVColors::background);
    const QColor hoverFill = QVColors::withOpacity(colors.surfaceOverlayColor(), 0.5);
    p.fillPath(shape, fill);
    if (enabled && m_hover->value() > 0)
        p.fillPath(shape, QVColors::withOpacity(hoverFill, m_hover->value()));
    p.setPen(QPen(border, width));
    p.drawPath(shape);
}

} // namespace quorvanth
