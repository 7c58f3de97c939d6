/*
 * Builds the root widget and keeps its theme and language in step with the settings. The
 * constructor applies the saved values, then subscribes to later changes, and only then builds the
 * column of title bar, banners and router view. Theme changes pass through two steps: the mode is
 * resolved to light or dark, and that brightness is applied only if it differs from the current
 * one. A language change replaces Qt's own translator as well as the app's texts.
 */
#include "app/quorvanth_app.h"

#include "app/router/app_router_provider.h"
#include "core/di/app_providers.h"
#include "core/di/notifier.h"
#include "core/layout/engine_unavailable_banner.h"
#include "core/layout/title_bar.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "core/theme/qv_theme.h"
#include "core/theme/qv_theme_transition.h"
#include "core/theme/system_color_scheme.h"
#include "core/utils/byte_format.h"
#include "features/settings/providers/settings_provider.h"
#include "features/updater/providers/update_notifier.h"
#include "features/updater/providers/update_providers.h"
#include "features/updater/views/update_dialog.h"
#include "features/updater/widgets/update_banner.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/interface_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QVBoxLayout>

namespace quorvanth {

QuorvanthApp::QuorvanthApp(ProviderContainer* container, WindowManager* windowManager, QWidget* parent)
    : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("QuorvanthApp"));
    setWindowTitle(QLatin1String(kTitle));

    // The settings come first: the saved theme and language apply from the
    // first frame, before any page is built.
    m_settings = container->read(settingsProvider.ref());
    applyThemeMode(m_settings->state().themeMode);
    applyLocale(m_settings->state().locale);
    // Both subscriptions reach the same apply methods as the first call, so start-up and later
    // changes share one path.
    followSelection(
        m_settings.get(), this, [](const SettingsModel& s) { return s.themeMode; },
        [this](AppThemeMode mode) { applyThemeMode(mode); });
    // "system" follows the desktop's preference, also when it changes later.
    connect(&SystemColorScheme::instance(), &SystemColorScheme::changed, this, [this](bool prefersDark) {
        // With an explicit light or dark mode a change of the desktop's preference is ignored.
        if (m_themeMode == AppThemeMode::system)
            applyBrightness(prefersDark);
    });
    followSelection(
        m_settings.get(), this, [](const SettingsModel& s) { return s.locale; },
        [this](const std::optional<QString>& code) { applyLocale(code); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TitleBar(windowManager, this));
    // Read once, so the banner is present or absent for the whole life of this widget.
    if (!*container->read(engineAvailableProvider.ref()))
        column->addWidget(new EngineUnavailableBanner(this));
    // The updater lives as long as the container; the banner watches it from the first frame.
    UpdateNotifier* updater = container->read(updateProvider.ref()).get();
    auto openDialog = [this, updater] { UpdateDialog::show(this, updater); };
    column->addWidget(new UpdateBanner(updater, openDialog, this));

    m_router = container->read(appRouterProvider.ref());
    m_routerView = new RouterView(m_router.get(), this);
    // The stretch of 1 gives the pages all the height that the title bar and banners leave over.
    column->addWidget(m_routerView, 1);
}

QuorvanthApp::~QuorvanthApp() = default;

void QuorvanthApp::applyThemeMode(AppThemeMode mode)
{
    // Stored even when the brightness stays the same, because the handler for desktop changes
    // tests it.
    m_themeMode = mode;
    switch (mode) {
    case AppThemeMode::light:
        applyBrightness(false);
        break;
    case AppThemeMode::dark:
        applyBrightness(true);
        break;
    case AppThemeMode::system:
        applyBrightness(SystemColorScheme::instance().prefersDark());
        break;
    }
}

void QuorvanthApp::applyBrightness(bool dark)
{
    // Going from system to dark on a dark desktop ends here without a transition. The flag is
    // needed because m_dark starts as false: without it a saved light theme would look already
    // applied and never be set.
    if (m_themeApplied && dark == m_dark)
        return;
    m_dark = dark;
    if (!m_themeApplied) {
        // The first frame already has the saved theme; only changes animate.
        m_themeApplied = true;
        QVTheme::apply(dark);
        return;
    }
    QVThemeTransition::switchTo(window(), dark, QVThemeTransition::defaultDurationMs);
}

void QuorvanthApp::applyLocale(const std::optional<QString>& code)
{
    const QString language = interfaceLanguage(code);
    // Compares the resolved language, not the setting, so two settings that resolve to the same
    // language reload nothing. m_language starts empty, which lets the first call through.
    if (language == m_language)
        return;
    m_language = language;
    // Set before pages are (re)built, so sizes come out in this language.
    ByteFormat::setLocaleCode(language);
    // The old translator is taken out of the application before the assignment below destroys it.
    if (m_qtTexts)
        QCoreApplication::removeTranslator(m_qtTexts.get());
    m_qtTexts = std::make_unique<QTranslator>();
    // If no Qt translation loads, nothing is installed and Qt's own texts stay in their built-in
    // English; the app's texts are still switched below.
    if (m_qtTexts->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(m_qtTexts.get());
    AppLocalizations::setCurrent(AppLocalizations::delegate.load(QLocale(language)));
}

} // namespace quorvanth
