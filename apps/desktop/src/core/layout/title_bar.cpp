/*
 * Draws three round window buttons at the left of a strip and turns mouse gestures on the rest
 * into window moves and maximising. A left press stores its position in m_pressAt; a move far
 * enough from it clears the position and hands the drag to the window manager, while a release or
 * double click just clears it. The buttons are wired by index, so their order in WindowButtons
 * decides what each click does.
 */
#include "core/layout/title_bar.h"

#include "core/platform/window_manager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorvanth {

namespace {

// A round window button: coloured dot, its glyph drawn while the group is hovered.
class WindowButton : public QAbstractButton
{
public:
    // The values index the names and colours arrays below, so a change of order here has to be
    // made there too.
    enum class Kind
    {
        close,
        minimise,
        maximise
    };

    WindowButton(Kind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind)
    {
        setFixedSize(12, 12);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        static const char* names[] = {"close", "minimise", "maximise"};
        setObjectName(QStringLiteral("windowButton_") + QLatin1String(names[int(kind)]));
        setAccessibleName(objectName());
    }

    // Set by WindowButtons for all three at once, so that the glyphs appear together and not just
    // on the dot under the pointer.
    void setGroupHovered(bool hovered)
    {
        m_groupHovered = hovered;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        static const QColor colours[] = {QColor(0xFF5F57), QColor(0xFEBC2E), QColor(0x28C840)};
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in from each side leaves a circle 11 across, centred on (6, 6), with its
        // thin outline inside the 12-pixel widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(colours[int(m_kind)].darker(115), 0.5));
        p.setBrush(colours[int(m_kind)]);
        p.drawEllipse(r);
        if (!m_groupHovered)
            return;
        p.setPen(QPen(QColor(0, 0, 0, 150), 1.2, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = r.center();
        switch (m_kind) {
        case Kind::close:
            p.drawLine(c + QPointF(-2.5, -2.5), c + QPointF(2.5, 2.5));
            p.drawLine(c + QPointF(-2.5, 2.5), c + QPointF(2.5, -2.5));
            break;
        case Kind::minimise:
            p.drawLine(c + QPointF(-3, 0), c + QPointF(3, 0));
            break;
        case Kind::maximise:
            p.drawLine(c + QPointF(-3, 0), c + QPointF(3, 0));
            p.drawLine(c + QPointF(0, -3), c + QPointF(0, 3));
            break;
        }
    }

private:
    Kind m_kind;
    bool m_groupHovered = false;
};

// The 78-pixel spacer holding the three buttons.
class WindowButtons : public QWidget
{
public:
    WindowButtons(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(TitleBar::kSpacerWidth, TitleBar::kHeight);
        auto* row = new QHBoxLayout(this);
        // The margin of 12, three dots of 12 and two gaps of 8 take 64 of the 78 pixels; the
        // stretch at the end takes the other 14, which keeps the gaps at 8.
        row->setContentsMargins(12, 0, 0, 0);
        row->setSpacing(8);
        for (auto kind :
             {WindowButton::Kind::close, WindowButton::Kind::minimise, WindowButton::Kind::maximise}) {
            auto* b = new WindowButton(kind, this);
            m_buttons.push_back(b);
            row->addWidget(b);
        }
        row->addStretch();
    }
    // 0 is close, 1 minimise and 2 maximise, in the order of the loop above. The index is not
    // checked.
    WindowButton* button(int i) const { return m_buttons[i]; }

protected:
    // Qt sends no leave event when the pointer passes from a widget onto its child, so the glyphs
    // stay while it moves between dots.
    void enterEvent(QEnterEvent*) override { setHovered(true); }
    void leaveEvent(QEvent*) override { setHovered(false); }

private:
    void setHovered(bool hovered)
    {
        for (auto* b : m_buttons)
            b->setGroupHovered(hovered);
    }
    std::vector<WindowButton*> m_buttons;
};

} // namespace

TitleBar::TitleBar(WindowManager* windowManager, QWidget* parent)
    : QWidget(parent), m_windowManager(windowManager)
{
    setObjectName(QStringLiteral("TitleBar"));
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* buttons = new WindowButtons(this);
    row->addWidget(buttons);
    row->addStretch();

    connect(buttons->button(0), &QAbstractButton::clicked, this, [this] { window()->close(); });
    connect(buttons->button(1), &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    connect(buttons->button(2), &QAbstractButton::clicked, this, [this] { toggleMaximised(); });
}

void TitleBar::toggleMaximised()
{
    window()->isMaximized() ? window()->showNormal() : window()->showMaximized();
}

void TitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Global coordinates, to be compared with those of later moves. Nothing is dragged yet, so
        // a plain click leaves the window where it is.
        m_pressAt = event->globalPosition();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent* event)
{
    // Distance is across plus down: with a drag distance of 10, a move of 6 and 4 is enough. A
    // move event names no button of its own, so the held ones are tested.
    if (m_pressAt && (event->buttons() & Qt::LeftButton) &&
        (event->globalPosition() - *m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag starts, so that one press asks for one move, even if the release
        // goes to the window manager and does not arrive here.
        m_pressAt.reset();
        if (m_windowManager)
            m_windowManager->startDragging();
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressAt.reset();
    QWidget::mouseReleaseEvent(event);
}

// Qt delivers this in place of the second press, so m_pressAt stays empty and moving the pointer
// during the second click starts no drag.
void TitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressAt.reset();
        toggleMaximised();
        event->accept();
    }
}

} // namespace quorvanth
