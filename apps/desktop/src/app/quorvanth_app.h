#pragma once

#include "features/settings/models/settings_model.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QTranslator;

namespace quorvanth {

class ProviderContainer;
class Router;
class RouterView;
class SettingsNotifier;
class WindowManager;

// The root view: the shell around every page (the drag strip, the
// engine-unavailable banner, the update banner) and the router's pages. It
// follows the theme mode and the language of the settings, and nothing else.
class QuorvanthApp : public QWidget
{
    Q_OBJECT
public:
    static constexpr auto kTitle = "Quorvanth";
    QuorvanthApp(ProviderContainer* container, WindowManager* windowManager, QWidget* parent = nullptr);
    ~QuorvanthApp() override;

    RouterView* routerView() const { return m_routerView; }
    // The language code in effect, one of the supported ones.
    const QString& languageCode() const { return m_language; }
    bool isDarkTheme() const { return m_dark; }

private:
    void applyThemeMode(AppThemeMode mode);
    void applyBrightness(bool dark);
    void applyLocale(const std::optional<QString>& code);

    ProviderContainer* m_container;
    std::shared_ptr<SettingsNotifier> m_settings;
    std::shared_ptr<Router> m_router;
    RouterView* m_routerView = nullptr;
    QString m_language;
    // Qt's own texts (standard dialogs, context menus of text fields).
    std::unique_ptr<QTranslator> m_qtTexts;
    AppThemeMode m_themeMode = AppThemeMode::system;
    bool m_dark = false;
    bool m_themeApplied = false;
};

} // namespace quorvanth
