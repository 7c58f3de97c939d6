/*
 * Lays out a centred column of error mark, headline, optional error text and a button that runs
 * the caller's callback. The constructor builds the widgets and sets their fonts and formats,
 * while their texts come from retranslate(), which runs at the end of construction and again when
 * Qt reports a language change.
 */
#include "core/router/error_screen.h"

#include "l10n/app_localizations.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// An outlined error mark: a ring with an exclamation point.
QPixmap errorIcon(int size, const QColor& colour)
{
    // The pixmap holds two pixels per unit: a size of 64 gives 128 by 128 pixels, while the
    // painter still works in 64 by 64 units.
    const qreal ratio = 2.0;
    QPixmap out(QSize(size, size) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = size / 12.0;
    p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
    // For 64 the inset is 6.4 and half the stroke about 2.7, so the ring's outer edge stays within
    // the pixmap.
    const qreal m = size * 0.1;
    p.drawEllipse(QRectF(m, m, size - 2 * m, size - 2 * m));
    p.drawLine(QPointF(size / 2.0, size * 0.3), QPointF(size / 2.0, size * 0.56));
    p.setBrush(colour);
    // The round cap turns this point into a dot as wide as the stroke.
    p.drawPoint(QPointF(size / 2.0, size * 0.7));
    return out;
}

} // namespace

ErrorScreen::ErrorScreen(QString error, std::function<void()> onGoHome, QWidget* parent)
    : QWidget(parent), m_error(std::move(error)), m_title(new QLabel(this)), m_detail(new QLabel(this)),
      m_goHome(new QPushButton(this))
{
    setObjectName(QStringLiteral("ErrorScreen"));
    auto* icon = new QLabel(this);
    icon->setPixmap(errorIcon(64, QColor(0xF4, 0x43, 0x36)));
    m_title->setTextFormat(Qt::PlainText);
    QFont headline = m_title->font();
    headline.setPixelSize(28);
    m_title->setFont(headline);
    // The router's error names the location, which comes from outside.
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setAlignment(Qt::AlignHCenter);
    QFont body = m_detail->font();
    body.setPixelSize(14);
    m_detail->setFont(body);
    m_goHome->setObjectName(QStringLiteral("errorGoHome"));
    m_goHome->setCursor(Qt::PointingHandCursor);
    connect(m_goHome, &QPushButton::clicked, this, [onGoHome] {
        if (onGoHome)
            onGoHome();
    });

    auto* column = new QVBoxLayout(this);
    column->addStretch();
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    if (!m_error.isEmpty()) {
        column->addSpacing(8);
        column->addWidget(m_detail);
    } else {
        // Left out of the layout, the label is still a child of this widget and would otherwise
        // show in the top left corner.
        m_detail->hide();
    }
    column->addSpacing(24);
    column->addWidget(m_goHome, 0, Qt::AlignHCenter);
    column->addStretch();
    retranslate();
}

void ErrorScreen::retranslate()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_title->setText(l10n.error_pageNotFound());
    m_detail->setText(m_error);
    m_goHome->setText(l10n.error_goHome());
}

void ErrorScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

} // namespace quorvanth
