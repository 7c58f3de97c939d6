/*
 * Builds one row of spinner, icon and text, and switches it between detecting, success and
 * failure. showState() stores the state first, hides the box when no test runs and no result
 * exists, and otherwise fills the widgets from the same values. The frame colour is not set there:
 * the tint callback derives it from the stored state at each paint.
 */
#include "features/servers/widgets/connection_test_banner.h"

#include "features/servers/widgets/wrapped_text.h"

#include "core/layout/circular_progress.h"
#include "core/theme/qv_typography.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_icon.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>

namespace quorvanth {

ConnectionTestBanner::ConnectionTestBanner(QWidget* parent) : TintedBox(parent)
{
    setObjectName(QStringLiteral("testBanner"));
    tint = [this] {
        const QVColorsExtension c = QVColorsExtension::of(this);
        if (m_detecting)
            return c.accentColor();
        return m_result == TestResult::success ? c.successColor() : c.errorColor();
    };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    m_spinner = new CircularProgress(18, 2, this);
    m_spinner->setObjectName(QStringLiteral("bannerSpinner"));
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_icon = new QVIcon(QVIconId::checkCircle, QVIconSize::small, QColor());
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_text =
        new QVText(QString(), QVTypography::bodyMedium(), colorRole(&QVColorsExtension::textPrimaryColor));
    m_text->setObjectName(QStringLiteral("bannerText"));
    wrappedText(m_text);
    row->addWidget(m_text, 1);
}

void ConnectionTestBanner::showState(bool detecting, std::optional<TestResult> result,
                                     const std::optional<QString>& message)
{
    m_detecting = detecting;
    m_result = result;
    // When nothing is shown the function returns before touching the text, so text() still gives
    // the last message of a hidden banner.
    const bool shown = detecting || result.has_value();
    setVisible(shown);
    if (!shown)
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QVColorsExtension colors = QVColorsExtension::of(this);
    m_spinner->setVisible(detecting);
    m_icon->setVisible(!detecting);
    if (detecting) {
        m_text->setText(l10n.addServer_detecting());
    } else if (result == TestResult::success) {
        m_icon->setIcon(QVIconId::checkCircle, colors.successColor());
        m_text->setText(l10n.addServer_connectionSuccess());
    } else {
        m_icon->setIcon(QVIconId::errorOutline, colors.errorColor());
        // A present but empty message also replaces the usual text, as value_or() looks at
        // presence and not at content.
        m_text->setText(message.value_or(l10n.addServer_connectionFailed()));
    }
    // The box colour depends on the members stored above, and changing a child's text does not by
    // itself repaint this parent.
    update();
}

QString ConnectionTestBanner::text() const
{
    return m_text->text();
}

} // namespace quorvanth
