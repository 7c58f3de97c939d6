/*
 * Supplies the frame and the parts for dialogs that show code. CodePanel appears either as a
 * centred dialog or as a full-screen page and switches between the two while open: a size watcher
 * calls setFullScreen(), which lays out and repaints the panel for the new form. Escape and the
 * page's back keys both end in escapePressed(), and closePanel() takes the panel off its overlay.
 * The smaller widgets are the bars, frames and badge such a panel is put together from, and they
 * paint their own lines and backgrounds.
 */
#include "features/browser/widgets/code_dialog_parts.h"

#include "core/layout/adaptive_context.h"
#include "core/layout/back_request.h"
#include "core/layout/overlay_host.h"
#include "core/layout/size_class_watcher.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_typography.h"
#include "features/browser/widgets/code_view.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorvanth {

CodePanel::CodePanel(bool fullScreen, QWidget* parent) : QWidget(parent), m_fullScreen(fullScreen)
{
    // The panel filters its own events too, so Escape is handled in eventFilter() whether the key
    // reaches the panel or a registered code view.
    installEventFilter(this);
    auto* watcher = new SizeClassWatcher(this, fullScreen);
    connect(watcher, &SizeClassWatcher::compactChanged, this, &CodePanel::setFullScreen);
    // The page's back keys lead where Escape does.
    m_back = new BackRequest(this, BackRequest::Keys::notEscape);
    // Back keys count only for the page form; setFullScreen() keeps this in step.
    m_back->setEnabled(fullScreen);
    connect(m_back, &BackRequest::requested, this, [this] { escapePressed(); });
}

void CodePanel::setFullScreen(bool fullScreen)
{
    if (fullScreen == m_fullScreen)
        return;
    // Must be set before the steps below, since sizeHint() and paintEvent() choose their form by
    // it.
    m_fullScreen = fullScreen;
    m_back->setEnabled(fullScreen);
    applyLayout();
    OverlayHost::recentre(this);
    update();
}

// Finishes once the overlay's show() does. Without a context or an overlay host it ends at once,
// and make is not called, so no panel is left without an owner.
QCoro::Task<void> CodePanel::present(QWidget* context, std::function<CodePanel*(bool fullScreen)> make)
{
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    if (!host)
        co_return;
    CodePanel* panel = make(AdaptiveContext::isCompact(*context));
    OverlayHost::Options options;
    // Turns off dismissal through the barrier, which leaves closing to the panel.
    options.barrierDismissible = false;
    co_await host->show(panel, options);
}

// The page form shows the bar and footer of a page, the dialog form its header, divider and
// footer. Those five parts must be set; the frame may be null, but if it is given, frameBox is
// needed as well.
void CodePanel::showLayoutParts(const CodePanelParts& parts) const
{
    const bool page = isFullScreen();
    parts.pageBar->setVisible(page);
    parts.pageFooter->setVisible(page);
    parts.header->setVisible(!page);
    parts.divider->setVisible(!page);
    parts.footer->setVisible(!page);
    if (!parts.frame)
        return;
    parts.frame->setFlat(page);
    parts.frameBox->setContentsMargins(page ? QMargins() : QMargins(12, 12, 12, 12));
}

QWidget* CodePanel::newDialogFooter(QWidget* parent, QVText* lines, QList<QWidget*> actions)
{
    auto* footer = new QWidget(parent);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 0, 16, 16);
    row->setSpacing(8);
    row->addWidget(lines);
    // Takes up the free space, so the text stays left and the actions sit right, in list order.
    row->addStretch(1);
    for (QWidget* action : actions)
        row->addWidget(action);
    return footer;
}

void CodePanel::closePanel()
{
    if (m_closed)
        return;
    // Set before the host is asked to close, so a second or nested call returns above and the host
    // is asked only once.
    m_closed = true;
    if (OverlayHost* host = OverlayHost::of(this))
        host->close(this);
}

QColor CodePanel::primaryText(const QVColorsExtension& c)
{
    return c.textPrimaryColor();
}

QColor CodePanel::secondaryText(const QVColorsExtension& c)
{
    return c.textSecondaryColor();
}

// Registers a view with eventFilter(), so that Escape pressed in it reaches the panel. A null view
// is ignored.
void CodePanel::closeOnEscape(CodeView* view)
{
    if (view)
        view->installEventFilter(this);
}

bool CodePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* view = qobject_cast<CodeView*>(watched);
        // While a code view reports an active list, Escape is passed on to that view. Otherwise,
        // also when the panel itself is watched, the panel takes the key and consumes it.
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
    if (m_fullScreen)
        return w->size();
    // The product is cut to whole pixels: a window of 1366 by 768 gives 1161 by 652.
    return {int(w->width() * 0.85), int(w->height() * 0.85)};
}

void CodePanel::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QPainter p(this);
    if (m_fullScreen) {
        p.fillRect(rect(), colors.pick(QVColors::cardSurface));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the 1-pixel outline on pixel centres: at a width of 100 the path
    // runs from 0.5 to 99.5 and the pen covers exactly the outermost pixels.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), QVSpacing::borderRadiusLg,
                         QVSpacing::borderRadiusLg);
    p.fillPath(shape, colors.pick(QVColors::cardSurface));
    // Only the dark theme gets an outline.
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

// A flat frame has no border or rounded corners, so it needs no margins. The other margins repeat
// those of the constructor and must be changed together with them.
void CodeFrame::setFlat(bool flat)
{
    m_flat = flat;
    layout()->setContentsMargins(flat ? QMargins() : QMargins(1, 4, 1, 4));
    update();
}

void CodeFrame::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QPainter p(this);
    if (m_flat) {
        p.fillRect(rect(), CodeView::backgroundColor(colors.isDarkMode()));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), QVSpacing::borderRadiusMd,
                         QVSpacing::borderRadiusMd);
    // The same background as the code view, so the margins around it do not stand out.
    p.fillPath(shape, CodeView::backgroundColor(colors.isDarkMode()));
    p.setPen(QPen(colors.borderColor(), 1));
    p.drawPath(shape);
}

CodePageBar::CodePageBar(const QString& title, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("codePageBar"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(4, 4, 4, 4);
    m_row->setSpacing(4);
    auto* closeButton = new QVIconButton(QVIconId::close, std::move(onClose),
                                         AppLocalizations::of(this).common_close(), QVButtonSize::large);
    closeButton->setObjectName(QStringLiteral("pageClose"));
    m_row->addWidget(closeButton);
    auto* titles = new QWidget(this);
    // The width hint of the titles is ignored, so a long name is elided instead of widening the
    // bar; the stretch given below hands them the space that is left.
    titles->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(titles);
    column->setContentsMargins(4, 0, 0, 0);
    column->setSpacing(0);
    // A file name is outside text: QVText draws it as it is, never as markup.
    auto* name = new QVText(title, QVTypography::titleMedium(), CodePanel::primaryText, titles);
    name->setObjectName(QStringLiteral("pageTitle"));
    name->setElide(true);
    column->addWidget(name);
    m_subtitle = new QVText(QString(), QVTypography::bodySmall(), CodePanel::secondaryText, titles);
    m_subtitle->setObjectName(QStringLiteral("pageSubtitle"));
    m_subtitle->setElide(true);
    // Hidden while empty, so it takes no height under the title.
    m_subtitle->hide();
    column->addWidget(m_subtitle);
    m_row->addWidget(titles, 1);
}

// Actions line up to the right of the titles in the order they are added.
void CodePageBar::addAction(QWidget* action)
{
    m_row->addWidget(action);
}

void CodePageBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Leaves a strip one pixel high at the bottom edge: for a height of 56, only row 55.
    p.fillRect(rect().adjusted(0, height() - 1, 0, 0), QVColorsExtension::of(this).borderColor());
}

CodePageFooter::CodePageFooter(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    m_text = new QVText(
        QString(), QVTypography::bodySmall(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, this);
    row->addWidget(m_text);
    row->addStretch(1);
}

void CodePageFooter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The line lies on the top edge here, towards the content above the footer.
    p.fillRect(QRect(0, 0, width(), 1), QVColorsExtension::of(this).borderColor());
}

CodeBadge::CodeBadge(const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->addWidget(new QVText(
        text, QVTypography::labelSmall(), [](const QVColorsExtension& c) { return c.warningColor(); }, this));
}

void CodeBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), QVSpacing::borderRadiusXs, QVSpacing::borderRadiusXs);
    // A 15 percent tint of the warning colour that the text uses at full strength.
    p.fillPath(shape, QVColors::withOpacity(QVColorsExtension::of(this).warningColor(), 0.15));
}

} // namespace quorvanth
