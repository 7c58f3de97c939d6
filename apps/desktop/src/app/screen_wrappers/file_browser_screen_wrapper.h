#pragma once

#include "features/servers/models/server_model.h"

#include "core/di/provider_container.h"
#include "features/browser/models/qv_file_item_data.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/transfers/widgets/transfers_panel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace quorvanth {

class BrowserController;
class BrowserDialogs;
class Router;
class ServersNotifier;

// The buttons of the browser's transfers panel, routed to the controller
// while it exists.
TransfersPanel::Callbacks browserTransfersPanelCallbacks(QPointer<BrowserController> ctl,
                                                         std::function<void()> onToggleExpand);

// The route "/browser/:serverId": owns the browser controller of one server
// and shows its state in the browser screen: the screen's callbacks once,
// its state again on every change. The controller's dialogs, pickers, snack
// bars and navigation are BrowserDialogs over this page.
class FileBrowserScreenWrapper : public QWidget
{
    Q_OBJECT
public:
    FileBrowserScreenWrapper(ProviderContainer* container, Router* router, QString serverId, bool autoConnect,
                             QWidget* parent = nullptr);
    ~FileBrowserScreenWrapper() override;

    // Null when the browser's services could not be made (the page says why).
    BrowserController* controller() const { return m_controller; }
    // The browser screen while it is shown; null on the loading, error and
    // connecting pages.
    FileBrowserScreen* screen() const { return m_screen; }
    // What the controller asks the user through.
    BrowserDialogs* dialogs() const { return m_dialogs.get(); }

protected:
private:
    void apply();
    // Builds the page shown again in the language now current.
    void rebuildInLanguage();
    FileBrowserScreen::State screenState();
    FileBrowserScreen::Callbacks screenCallbacks();
    void showPage(QWidget* page);
    // A failed connection is tried again once the server's saved settings
    // change (the user fixed them through Edit Server).
    void retryAfterServerEdit();

    QPointer<ProviderContainer> m_container;
    QPointer<Router> m_router;
    Watched<ServersNotifier> m_servers;
    std::shared_ptr<BrowserDialogs> m_dialogs;
    BrowserController* m_controller = nullptr;
    QWidget* m_page = nullptr;
    FileBrowserScreen* m_screen = nullptr;
    enum class Page
    {
        none,
        loading,
        failed,
        connecting,
        screen
    };
    Page m_pageKind = Page::none;
    // The saved server as it was when its connection failed.
    std::optional<ServerModel> m_failedWith;
};

} // namespace quorvanth
