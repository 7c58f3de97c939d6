/*
 * Shows a centred column with an icon, a title, an optional detail line and a button that runs the
 * given callback. The constructor creates the labels and the button without text and finishes with
 * retranslate, which fills them in; a language change runs it again. The error text is shown as it
 * was given and is not translated.
 */
#include "app/router/error_screen.h"

#include "core/theme/qv_icons.h"
#include "core/theme/qv_typography.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvanth {

ErrorScreen::ErrorScreen(QString error, std::function<void()> onGoHome, QWidget* parent)
    : QWidget(parent), m_error(std::move(error)), m_title(new QLabel(this)), m_detail(new QLabel(this)),
      m_goHome(new QVButton(QString(), QVButtonVariant::primary, QVButtonSize::medium, nullptr, this))
{
    setObjectName(QStringLiteral("ErrorScreen"));
    auto* icon = new QLabel(this);
    icon->setPixmap(QVIcons::pixmap(QVIconId::errorOutline, 64, QColor(0xF4, 0x43, 0x36)));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(QVTypography::headlineMedium().font());
    // The router's error names the location, which comes from outside.
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setAlignment(Qt::AlignHCenter);
    m_detail->setFont(QVTypography::bodyMedium().font());
    m_goHome->setObjectName(QStringLiteral("errorGoHome"));
    // An empty callback leaves the button without effect.
    m_goHome->setOnPressed([onGoHome] {
        if (onGoHome)
            onGoHome();
    });

    auto* column = new QVBoxLayout(this);
    column->addStretch();
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    // Without an error the gap of 8 is left out too. The label is hidden because it is still a
    // child of this widget and would otherwise appear outside the layout.
    if (!m_error.isEmpty()) {
        column->addSpacing(8);
        column->addWidget(m_detail);
    } else {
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
    m_goHome->setLabel(l10n.error_goHome());
}

void ErrorScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

} // namespace quorvanth
