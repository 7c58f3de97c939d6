/*
 * Paints a plain background with a logo, a progress ring and a status line that depends on whether
 * the keyring is being waited for. The constructor lays out the widgets and calls applyLook, which
 * sets everything that depends on theme or language and then calls applyStatus for the text.
 * Later, a change of the keyring's waiting state updates the text alone, while a palette or
 * language change runs applyLook in full.
 */
#include "app/router/splash_screen.h"

#include "core/layout/circular_progress.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_theme.h"
#include "core/theme/qv_typography.h"
#include "l10n/app_localizations.h"
#include "shared/services/keyring_activity.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// The logo at 72 by 72 with corners rounded by 12; null when it cannot load.
QPixmap roundedLogo()
{
    const QPixmap source(QStringLiteral(":/assets/images/app_logo_transparent.png"));
    if (source.isNull())
        return {};
    // The pixmap holds 144 by 144 pixels but is marked with a ratio of 2, so the painting below
    // works in coordinates from 0 to 72 and the logo stays sharp on dense displays.
    const qreal ratio = 2.0;
    QPixmap out(QSize(72, 72) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 72, 72), 12, 12);
    p.setClipPath(clip);
    p.drawPixmap(QRectF(0, 0, 72, 72), source, source.rect());
    return out;
}

} // namespace

SplashScreen::SplashScreen(QWidget* parent) : SplashScreen(KeyringActivity::instance(), parent) {}

// The keyring object is kept by reference and must outlive this widget.
SplashScreen::SplashScreen(KeyringActivity& keyring, QWidget* parent)
    : QWidget(parent), m_logo(new QLabel(this)), m_progress(new CircularProgress(24, 2, this)),
      m_loading(new QLabel(this)), m_keyring(keyring)
{
    setObjectName(QStringLiteral("SplashScreen"));
    m_loading->setTextFormat(Qt::PlainText);
    m_loading->setAlignment(Qt::AlignHCenter);
    m_loading->setWordWrap(true);
    m_loading->setFixedWidth(360);
    m_loading->setObjectName(QStringLiteral("splashStatus"));
    auto* column = new QVBoxLayout(this);
    column->addStretch();
    column->addWidget(m_logo, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(m_progress, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    // Centred by stretches, not by alignment: an aligned item in a column is
    // given the height of its size hint, which cuts a wrapped text after its
    // first line.
    auto* statusRow = new QHBoxLayout;
    statusRow->addStretch();
    statusRow->addWidget(m_loading);
    statusRow->addStretch();
    column->addLayout(statusRow);
    column->addStretch();
    applyLook();
    // With this widget as the context, the connection ends when the screen is destroyed.
    connect(&m_keyring, &KeyringActivity::waitingChanged, this, [this] { applyStatus(); });
}

QString SplashScreen::statusText() const
{
    return m_loading->text();
}

void SplashScreen::applyStatus()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_loading->setText(m_keyring.isWaiting() ? l10n.splash_waitingForKeyring() : l10n.splash_loading());
}

void SplashScreen::applyLook()
{
    const bool dark = QVTheme::isDark();
    const QColor accent = dark ? QColor(0x58A6FF) : QColor(0x0969DA);
    const QPixmap logo = roundedLogo();
    // When the logo cannot be loaded, an icon in the accent colour takes its place.
    m_logo->setPixmap(logo.isNull() ? QVIcons::pixmap(QVIconId::cloudSyncOutlined, 64, accent) : logo);
    m_progress->setColor(accent);
    m_loading->setFont(QVTypography::bodySmall().font());
    // The palette is set on the label and not on this widget, so the change does not come back
    // through changeEvent here and start applyLook again.
    QPalette pal = m_loading->palette();
    pal.setColor(QPalette::WindowText, dark ? QColor(0x8B949E) : QColor(0x57606A));
    m_loading->setPalette(pal);
    applyStatus();
    update();
}

void SplashScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QVTheme::isDark() ? QColor(0x0D1117) : QColor(Qt::white));
}

void SplashScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        applyLook();
}

} // namespace quorvanth
