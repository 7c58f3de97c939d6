#include "shared/widgets/qv_dialog.h"

#include "core/layout/adaptive_context.h"
#include "core/layout/overlay_host.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_theme.h"
#include "core/theme/qv_typography.h"
#include "shared/widgets/qv_action_bar.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_scroll_area.h"
#include "shared/widgets/qv_text.h"

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

constexpr int kCompactEdge = 16;
// The usual distance of a dialog from the window edges on a wide window.
constexpr int kWideInsetH = 40;
constexpr int kWideInsetV = 24;

int heightAt(const QWidget* w, int width)
{
    if (!w)
        return 0;
    if (w->hasHeightForWidth())
        return w->heightForWidth(width);
    if (w->layout() && w->layout()->hasHeightForWidth())
        return w->layout()->totalHeightForWidth(width);
    return w->sizeHint().height();
}

} // namespace

QVDialog::QVDialog(Options options, const QWidget* context, QWidget* parent) : QWidget(parent)
{
    const QWidget* window = context ? context->window() : nullptr;
    const QSize windowSize = window ? window->size() : QSize(1280, 800);
    m_compact = AdaptiveContext::sizeClass(windowSize.width()) == WindowSizeClass::compact;
    m_width = m_compact ? windowSize.width() - 2 * kCompactEdge : options.width.value_or(400);
    m_maxHeight = windowSize.height() - 2 * (m_compact ? kCompactEdge : kWideInsetV);
    if (!m_compact)
        m_width = std::min(m_width, windowSize.width() - 2 * kWideInsetH);
    m_padding = m_compact ? 16 : 24;
    setFixedWidth(m_width);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(m_padding, m_padding, m_padding, m_padding);
    column->setSpacing(0);

    m_header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    if (options.icon) {
        const std::optional<QColor> color = options.iconColor;
        headerRow->addWidget(
            new QVGlyph(
                *options.icon, 24,
                [color](const QVColorsExtension& c) { return color.value_or(c.textPrimaryColor()); },
                m_header),
            0, Qt::AlignTop);
        headerRow->addSpacing(12);
    }
    auto* title = new QVText(
        options.title, QVTypography::headlineMedium(),
        [](const QVColorsExtension& c) { return c.textPrimaryColor(); }, m_header);
    title->setWordWrap(true);
    // A fixed height would be the one line of its size hint: a title that
    // wraps (a translated one on a phone) would lose its other lines.
    title->setHeightFollowsLines();
    headerRow->addWidget(title, 1);
    column->addWidget(m_header);

    if (options.content) {
        m_body = options.content;
    } else if (options.message) {
        auto* message = new QVText(*options.message, QVTypography::bodyMedium(),
                                   [](const QVColorsExtension& c) { return c.textSecondaryColor(); });
        message->setWordWrap(true);
        // The scroll area caps a fixed-height body at its size hint, which
        // for a wrapped text is one line: the message showed only its
        // middle line.
        message->setHeightFollowsLines();
        m_body = message;
    }
    if (m_body) {
        column->addSpacing(16);
        m_scroll = qvScrollArea(m_body, this);
        // The body takes what the header and the actions leave: a scroll
        // area's own minimum height must never squeeze the actions.
        m_scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        column->addWidget(m_scroll, 1);
        // The scroll area keeps the body's changes of size to itself.
        m_body->installEventFilter(this);
    }
    if (!options.actions.isEmpty()) {
        column->addSpacing(24);
        m_actions = new QVActionBar(options.actions, m_compact ? std::optional<int>(48) : std::nullopt,
                                    m_compact, this);
        column->addWidget(m_actions);
    }

    auto applyElevation = [this] {
        // The light dialog floats on a shadow; the dark one is outlined instead.
        if (QVTheme::isDark()) {
            setGraphicsEffect(nullptr);
            return;
        }
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, 60));
        shadow->setOffset(0, 4);
        shadow->setBlurRadius(16);
        setGraphicsEffect(shadow);
    };
    applyElevation();
    connect(QVTheme::instance(), &QVTheme::changed, this, applyElevation);
}

QSize QVDialog::sizeHint() const
{
    const int inner = m_width - 2 * m_padding;
    int height = 2 * m_padding + heightAt(m_header, inner);
    if (m_actions)
        height += 24 + m_actions->heightForWidth(inner);
    // A body that fits at the full width is shown whole without a scroll bar
    // (see resizeEvent); one that does not is measured at the width it has
    // beside the bar.
    if (m_body) {
        const int full = heightAt(m_body, inner);
        height += 16 + (height + 16 + full <= m_maxHeight
                            ? full
                            : heightAt(m_body, inner - m_scroll->verticalScrollBar()->sizeHint().width()));
    }
    return {m_width, std::min(height, m_maxHeight)};
}

QCoro::Task<QVariant> QVDialog::open(QWidget* context, QVDialog* dialog)
{
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        delete dialog;
        co_return QVariant();
    }
    co_return co_await host->show(dialog);
}

void QVDialog::finish(const QVariant& result)
{
    if (OverlayHost* host = OverlayHost::of(this))
        host->close(this, result);
}

// The scroll area shows a bar while the dialog is still growing, and would
// keep it once grown if the body, narrowed by it, wraps once more: a body
// that fits the area at its full width gets no bar.
void QVDialog::fitScrollBar()
{
    if (!m_scroll)
        return;
    const bool fits = heightAt(m_body, m_scroll->width()) <= m_scroll->height();
    m_scroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void QVDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitScrollBar();
}

bool QVDialog::event(QEvent* event)
{
    // A body that grows (an error line appears) re-centres the dialog; one
    // that grows past a dialog already at its tallest gets its bar back.
    if (event->type() == QEvent::LayoutRequest) {
        OverlayHost::recentre(this);
        fitScrollBar();
    }
    return QWidget::event(event);
}

bool QVDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A body that grows (an error line under a field) makes the dialog grow
    // with it, once the body has laid itself out.
    if (watched == m_body && event->type() == QEvent::LayoutRequest)
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    return QWidget::eventFilter(watched, event);
}

void paintDialogCard(QPainter& painter, const QRect& rect, const QVColorsExtension& colors, bool outlined)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), QVSpacing::borderRadiusLg,
                         QVSpacing::borderRadiusLg);
    painter.fillPath(shape, colors.pick(QVColors::cardSurface));
    if (outlined || colors.isDarkMode()) {
        painter.setPen(QPen(colors.borderColor(), 1));
        painter.drawPath(shape);
    }
}

void QVDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintDialogCard(p, rect(), QVColorsExtension::of(this), false);
}

} // namespace quorvanth
