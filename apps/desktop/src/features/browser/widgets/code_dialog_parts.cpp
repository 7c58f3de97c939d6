#include "features/browser/widgets/code_dialog_parts.h"

#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_typography.h"
#include "features/browser/widgets/code_view.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorvanth {

CodePanel::CodePanel(QWidget* parent) : QWidget(parent)
{
    installEventFilter(this);
}

void CodePanel::closeOnEscape(CodeView* view)
{
    if (view)
        view->installEventFilter(this);
}

bool CodePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* view = qobject_cast<CodeView*>(watched);
        if (!view || !view->isListActive()) {
            escapePressed();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QSize CodePanel::sizeHint() const
{
    // Inside an overlay the window is the application's; alone, itself.
    const QWidget* w = window();
    if (!w || w == this)
        return {960, 640};
    return {int(w->width() * 0.85), int(w->height() * 0.85)};
}

void CodePanel::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), QVSpacing::borderRadiusLg,
                         QVSpacing::borderRadiusLg);
    p.fillPath(shape, colors.pick(QVColors::cardSurface));
    if (colors.isDarkMode()) {
        p.setPen(QPen(colors.borderColor(), 1));
        p.drawPath(shape);
    }
}

CodeDivider::CodeDivider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
}

void CodeDivider::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QVColorsExtension::of(this).borderColor());
}

CodeFrame::CodeFrame(CodeView* view, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    // Inside the 1-pixel border and clear of its rounded corners.
    layout->setContentsMargins(1, 4, 1, 4);
    layout->addWidget(view);
    view->setParent(this);
}

void CodeFrame::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), QVSpacing::borderRadiusMd,
                         QVSpacing::borderRadiusMd);
    p.fillPath(shape, CodeView::backgroundColor(colors.isDarkMode()));
    p.setPen(QPen(colors.borderColor(), 1));
    p.drawPath(shape);
}

CodeBadge::CodeBadge(const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->addWidget(
        new QVText(text, QVTypography::labelSmall(), [](const QVColorsExtension& c) { return c.warningColor(); },
                   this));
}

void CodeBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), QVSpacing::borderRadiusXs, QVSpacing::borderRadiusXs);
    p.fillPath(shape, QVColors::withOpacity(QVColorsExtension::of(this).warningColor(), 0.15));
}

} // namespace quorvanth
