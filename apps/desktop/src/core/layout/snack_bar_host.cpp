/*
 * Shows queued messages one at a time over the window's lower edge, with m_current saying whether
 * a bar is up. A new message goes into the queue, and showNext moves the front one into m_current,
 * fills the child widgets from it, starts its timer and places the bar. The timer and the action
 * button both end in hideCurrent, which calls showNext again, so the queue drains itself.
 * Placement is worked out afresh by place and bottomFor, and the event filter repeats it while a
 * bar is up and the window or a marked floating widget changes.
 */
#include "core/layout/snack_bar_host.h"

#include "core/layout/circular_progress.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_theme.h"
#include "core/utils/clock.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <optional>

namespace quorvanth {

namespace {
constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;
// Between a bar and a floating button under it.
constexpr int kFloatingGap = 8;
// Name of the dynamic property that marks a floating widget. keepClearOf sets it; bottomFor and
// eventFilter read it.
const char* const kKeepClear = "qvSnackBarKeepsClear";
constexpr QRgb kSuccessFill = 0xFF4CAF50;
constexpr QRgb kFailureFill = 0xFFF44336;
} // namespace

SnackBarHost::SnackBarHost(QWidget* window, TimerSource* timers)
    : QWidget(window), m_timers(timers), m_lead(new QLabel(this)),
      m_spinner(new CircularProgress(16, 2, this)), m_label(new QLabel(this)), m_action(new QPushButton(this))
{
    m_lead->setObjectName(QStringLiteral("snackBarIcon"));
    m_spinner->setObjectName(QStringLiteral("snackBarSpinner"));
    m_spinner->setColor(Qt::white);
    setObjectName(QStringLiteral("SnackBarHost"));
    m_label->setTextFormat(Qt::PlainText);
    // Wrapping makes the label's height depend on its width, which place asks for through
    // heightForWidth.
    m_label->setWordWrap(true);
    m_action->setFlat(true);
    m_action->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(8);
    row->addWidget(m_lead);
    // The spinner stands 12 from the text, an icon 8.
    auto* spinnerBox = new QWidget(this);
    spinnerBox->setObjectName(QStringLiteral("snackBarSpinnerBox"));
    auto* spinnerRow = new QHBoxLayout(spinnerBox);
    spinnerRow->setContentsMargins(0, 0, 4, 0);
    // Moved into the box so that hiding the box also removes its margin from the row. The box's 4
    // plus the row's spacing of 8 make the 12.
    m_spinner->setParent(spinnerBox);
    spinnerRow->addWidget(m_spinner);
    row->addWidget(spinnerBox);
    row->addWidget(m_label, 1);
    row->addWidget(m_action);
    connect(m_action, &QPushButton::clicked, this, [this] {
        // Copied out first, because hideCurrent destroys the bar that holds it. It runs after the
        // hide, so a bar shown by the action is not the one taken down.
        auto action = m_current ? m_current->onAction : nullptr;
        hideCurrent();
        if (action)
            action();
    });
    window->installEventFilter(this);
    hide();
}

SnackBarHost::~SnackBarHost() = default;

SnackBarHost* SnackBarHost::of(const QWidget* w)
{
    if (!w)
        return nullptr;
    // The host is found by the object name set in its constructor and must be a direct child of
    // the window; without one the result is null.
    return w->window()->findChild<SnackBarHost*>(QStringLiteral("SnackBarHost"), Qt::FindDirectChildrenOnly);
}

QString SnackBarHost::currentMessage() const
{
    return m_current ? m_current->message : QString();
}

SnackBarKind SnackBarHost::currentKind() const
{
    return m_current ? m_current->kind : SnackBarKind::plain;
}

// The bar's own colour wins, then the kind's. Kinds without a fill here, such as loading and
// disconnected, take the theme's.
QColor SnackBarHost::currentBackground() const
{
    if (m_current && m_current->background.isValid())
        return m_current->background;
    switch (currentKind()) {
    case SnackBarKind::success:
        return QColor::fromRgba(kSuccessFill);
    case SnackBarKind::failure:
        return QColor::fromRgba(kFailureFill);
    default:
        break;
    }
    // The theme's snack bar: raised surface in the dark theme, the light
    // text colour as fill in the light theme.
    return QColor::fromRgba(QVTheme::isDark() ? QVColors::raisedSurfaceDark : QVColors::lightSnackBarFill);
}

void SnackBarHost::showSnackBar(SnackBar bar)
{
    m_queue.push_back(std::move(bar));
    if (!m_current)
        showNext();
}

void SnackBarHost::showSnackBarNow(SnackBar bar)
{
    // At the front of the queue, the bar is what showNext takes next, whether called here or
    // through hideCurrent. The bar it replaces is dropped, not queued again.
    m_queue.push_front(std::move(bar));
    if (m_current)
        hideCurrent();
    else
        showNext();
}

void SnackBarHost::hideCurrent()
{
    m_timer.reset();
    m_current.reset();
    hide();
    showNext();
    // showNext has already emitted the signal if another bar followed, so this covers just the
    // case where none did.
    if (!m_current)
        Q_EMIT barChanged();
}

void SnackBarHost::clear()
{
    m_queue.clear();
    m_timer.reset();
    m_current.reset();
    hide();
    Q_EMIT barChanged();
}

// Expects no current bar, since it overwrites m_current. With an empty queue it changes nothing
// and emits nothing.
void SnackBarHost::showNext()
{
    if (m_queue.empty())
        return;
    m_current = std::make_unique<SnackBar>(std::move(m_queue.front()));
    m_queue.pop_front();
    m_label->setText(m_current->message);
    std::optional<QVIconId> icon;
    switch (m_current->kind) {
    case SnackBarKind::success:
        icon = QVIconId::checkCircle;
        break;
    case SnackBarKind::failure:
        icon = QVIconId::error;
        break;
    case SnackBarKind::disconnected:
        icon = QVIconId::cloudOff;
        break;
    case SnackBarKind::plain:
    case SnackBarKind::loading:
        break;
    }
    if (icon)
        m_lead->setPixmap(QVIcons::pixmap(*icon, 20, Qt::white));
    m_lead->setVisible(icon.has_value());
    m_spinner->parentWidget()->setVisible(m_current->kind == SnackBarKind::loading);
    m_action->setVisible(!m_current->actionLabel.isEmpty());
    m_action->setText(m_current->actionLabel);
    // The duration counts from here, when the bar appears, not from when it was queued.
    m_timer = m_timers->singleShot(m_current->duration, [this] { hideCurrent(); });
    // Comes after the texts and visibilities are set, as the height depends on them, and before
    // show, so that the bar appears in its final place.
    place();
    show();
    raise();
    Q_EMIT barChanged();
}

void SnackBarHost::place()
{
    const QWidget* window = parentWidget();
    if (!window)
        return;
    // A window 1000 wide gives a bar of 560 starting at 220; one 400 wide gives 368 starting at
    // 16.
    const int width = std::min(kMaxWidth, window->width() - 2 * kMargin);
    const int height = std::max(48, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    const int left = (window->width() - width) / 2;
    // The right column is passed inclusive, as QRect::right() counts it, hence the - 1.
    setGeometry(left, bottomFor(left, left + width - 1) - height, width, height);
}

void SnackBarHost::keepClearOf(QWidget* floating)
{
    floating->setProperty(kKeepClear, true);
    // Without a host yet, the mark alone is enough: bottomFor searches the window again at each
    // placement. With one, placing now also starts watching the widget, even if no bar is up.
    if (SnackBarHost* host = of(floating))
        host->place();
}

int SnackBarHost::bottomFor(int left, int right)
{
    QWidget* window = parentWidget();
    int bottom = window->height() - kMargin;
    for (QWidget* floating : window->findChildren<QWidget*>()) {
        if (!floating->property(kKeepClear).toBool())
            continue;
        // It moves with its page's layout and shows with its page's state.
        if (!m_watched.contains(floating)) {
            // Remembered so that the filter is installed once per widget, though this runs at each
            // placement.
            m_watched << floating;
            floating->installEventFilter(this);
        }
        if (!floating->isVisibleTo(window))
            continue;
        const QRect at(floating->mapTo(window, QPoint(0, 0)), floating->size());
        // In a window 700 high the edge starts at 684; a button in the bar's columns with its top
        // at 600 raises it to 592. With several, the highest one decides.
        if (at.left() <= right && at.right() >= left)
            bottom = std::min(bottom, at.top() - kFloatingGap);
    }
    return bottom;
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_current)
        place();
    const bool floatingChanged = event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                 event->type() == QEvent::Show || event->type() == QEvent::Hide;
    if (m_current && floatingChanged && watched != parentWidget() && watched->property(kKeepClear).toBool())
        place();
    return QWidget::eventFilter(watched, event);
}

void SnackBarHost::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Outlined by the border colour in the dark theme.
    const bool dark = QVTheme::isDark();
    QPainterPath path;
    // Inset by half a pixel, so that the 1-pixel outline falls on whole pixels and stays inside
    // the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, currentBackground());
    if (dark) {
        p.setPen(QPen(QVColors::border.of(true), 1));
        p.drawPath(path);
    }
}

} // namespace quorvanth
