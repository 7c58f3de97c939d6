/*
 * Shows widgets as layers over a window and returns each one's answer to the coroutine that awaits
 * show. show wraps the content in an OverlayLayer, appends it to m_layers and waits on the layer's
 * future. close, dismissTop, a press on the barrier or Escape can lead to finish, which removes
 * the layer and completes that future. The last entry of m_layers is the top one, and an empty
 * QVariant is the answer of a dismissal.
 */
#include "core/layout/overlay_host.h"

#include <QCoro/QCoroFuture>
#include <QEvent>
#include <QFuture>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPromise>

#include <algorithm>

namespace quorvanth {

// One shown overlay: the barrier (this widget) and its content, centred.
class OverlayLayer : public QWidget
{
    Q_OBJECT
public:
    // The layer becomes the content's parent, so deleting the layer deletes the content still
    // inside it.
    OverlayLayer(QWidget* parent, QWidget* content, OverlayHost::Options options)
        : QWidget(parent), m_content(content), m_options(options)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        content->setParent(this);
        content->show();
    }
    // A layer destroyed without finish, for instance along with its window, still gives an empty
    // answer. Otherwise the promise would cancel its future and leave no result to read.
    ~OverlayLayer() override { complete(QVariant()); }

    QFuture<QVariant> future() { return m_promise.future(); }

    QWidget* content() const { return m_content; }
    bool barrierDismissible() const { return m_options.barrierDismissible; }
    void setOptions(OverlayHost::Options options)
    {
        m_options = options;
        update();
    }
    bool isBottomSheet() const { return m_options.bottomSheet; }

    // The awaiting task hears the answer once the current work has run, as a
    // dialog's answer arrives after the handler that closed it.
    void complete(const QVariant& result)
    {
        // The first answer stands; the destructor's call after finish changes nothing.
        if (m_done)
            return;
        m_done = true;
        m_promise.addResult(result);
        m_promise.finish();
    }

    void centreContent()
    {
        if (!m_content)
            return;
        const QSize hint = m_content->sizeHint().expandedTo(m_content->minimumSizeHint());
        if (m_options.bottomSheet) {
            // In a layer of 1000 by 700, a sheet whose height for width 640 is 300 lands at (180,
            // 400). Content without a height for its width reports none above zero, and its size
            // hint is used.
            const int sheetWidth = std::min(width(), 640);
            const int sheetHeight =
                std::min(m_content->heightForWidth(sheetWidth) > 0 ? m_content->heightForWidth(sheetWidth)
                                                                   : hint.height(),
                         height());
            m_content->setGeometry(
                QRect((width() - sheetWidth) / 2, height() - sheetHeight, sheetWidth, sheetHeight));
            return;
        }
        // Content larger than the layer is cut down to the layer's size, so its position never
        // turns negative.
        const QSize size = hint.boundedTo(this->size());
        m_content->setGeometry(
            QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }

Q_SIGNALS:
    void barrierTapped();

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_options.barrierColor);
    }
    void resizeEvent(QResizeEvent*) override { centreContent(); }
    void mousePressEvent(QMouseEvent* e) override
    {
        // Accepted, so the press does not travel on to the widgets beneath. Presses the content
        // ignores arrive here too, hence the test against its geometry.
        e->accept();
        if (m_content && !m_content->geometry().contains(e->position().toPoint()))
            Q_EMIT barrierTapped();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // Keys the content leaves unhandled come up to the layer. Escape then counts as a press on
        // the barrier, so the same option decides whether it closes.
        if (e->key() == Qt::Key_Escape) {
            Q_EMIT barrierTapped();
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    QPointer<QWidget> m_content;
    OverlayHost::Options m_options;
    QPromise<QVariant> m_promise;
    bool m_done = false;
};

OverlayHost::OverlayHost(QWidget* window) : QWidget(window)
{
    setObjectName(QStringLiteral("OverlayHost"));
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    window->installEventFilter(this);
    setGeometry(window->rect());
}

OverlayHost* OverlayHost::of(const QWidget* w)
{
    if (!w)
        return nullptr;
    const QWidget* top = w->window();
    // Only direct children are searched, so the host must be created with the top-level window
    // itself as its parent; otherwise the result is null.
    return top->findChild<OverlayHost*>(QStringLiteral("OverlayHost"), Qt::FindDirectChildrenOnly);
}

void OverlayHost::recentre(QWidget* content)
{
    QWidget* layer = content ? content->parentWidget() : nullptr;
    if (!layer)
        return;
    // A sheet stays at the bottom edge, so its own layout rule applies instead of the centring
    // below.
    if (auto* overlay = qobject_cast<OverlayLayer*>(layer); overlay && overlay->isBottomSheet()) {
        overlay->centreContent();
        return;
    }
    const QSize size = content->sizeHint().boundedTo(layer->size());
    const QRect target(QPoint((layer->width() - size.width()) / 2, (layer->height() - size.height()) / 2),
                       size);
    if (target != content->geometry())
        content->setGeometry(target);
}

QWidget* OverlayHost::topContent() const
{
    return m_layers.empty() || !m_layers.back() ? nullptr : m_layers.back()->content();
}

QCoro::Task<QVariant> OverlayHost::show(QWidget* content, Options options)
{
    auto* layer = new OverlayLayer(this, content, options);
    // This copy of the future keeps the answer readable after finish has scheduled the layer for
    // deletion.
    QFuture<QVariant> answer = layer->future();
    m_layers.emplace_back(layer);
    connect(layer, &OverlayLayer::barrierTapped, this, [this, layer] {
        // Read at the time of the press, so options changed through setOptions while the layer is
        // open count.
        if (layer->barrierDismissible())
            finish(layer, QVariant());
    });
    QWidget::show();
    raise();
    // Gives the new layer the host's full size before it shows; its resizeEvent then places the
    // content.
    relayout();
    layer->show();
    layer->raise();
    content->setFocus();

    co_await answer;
    co_return answer.result();
}

void OverlayHost::close(QWidget* content, const QVariant& result)
{
    for (const auto& layer : m_layers) {
        if (layer && layer->content() == content) {
            finish(layer, result);
            // finish has erased from m_layers, so the loop must not go on with its iterator.
            return;
        }
    }
}

void OverlayHost::setOptions(QWidget* content, Options options)
{
    for (const auto& layer : m_layers) {
        if (layer && layer->content() == content)
            layer->setOptions(options);
    }
}

bool OverlayHost::dismissTop()
{
    // Only the top layer is considered: one that cannot be dismissed also keeps those below it
    // open.
    if (m_layers.empty() || !m_layers.back() || !m_layers.back()->barrierDismissible())
        return false;
    finish(m_layers.back(), QVariant());
    return true;
}

void OverlayHost::finish(OverlayLayer* layer, const QVariant& result)
{
    // The layer leaves the list before its answer is given, and entries whose layer is already
    // gone are swept out with it.
    std::erase_if(m_layers, [layer](const QPointer<OverlayLayer>& l) { return !l || l == layer; });
    layer->hide();
    layer->complete(result);
    // Deleted later because finish can be running inside the layer's own mouse or key handler.
    layer->deleteLater();
    // With layers left, the one now on top takes the focus, so Escape reaches it.
    if (m_layers.empty())
        hide();
    else if (m_layers.back())
        m_layers.back()->setFocus();
}

void OverlayHost::relayout()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    for (const auto& layer : m_layers) {
        if (layer)
            layer->setGeometry(rect());
    }
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvanth

#include "overlay_host.moc"
