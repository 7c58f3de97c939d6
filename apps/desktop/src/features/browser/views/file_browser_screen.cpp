#include "features/browser/views/file_browser_screen.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_typography.h"
#include "features/browser/models/browser_search.h"
#include "features/browser/models/browser_shortcuts.h"
#include "features/browser/models/file_item_model.h"
#include "features/browser/models/file_kind.h"
#include "features/browser/models/remote_path.h"
#include "features/browser/widgets/qv_folder_tree.h"
#include "features/browser/widgets/search_field.h"
#include "l10n/app_localizations.h"
#include "shared/layouts/qv_breadcrumb.h"
#include "shared/layouts/qv_main_layout.h"
#include "shared/layouts/qv_sidebar.h"
#include "shared/layouts/qv_sidebar_item.h"
#include "shared/layouts/qv_sidebar_section.h"
#include "shared/layouts/qv_sidebar_server_item.h"
#include "shared/layouts/qv_toolbar.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_confirm_dialog.h"
#include "shared/widgets/qv_empty_state.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_input_dialog.h"
#include "shared/widgets/qv_tappable.h"
#include "shared/widgets/qv_text.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <array>

namespace quorvanth {

namespace {

constexpr int kSidebarExpandedWidth = 240;
constexpr int kSidebarCollapsedWidth = 64;
constexpr int kTransfersPanelHeight = 200;

// A 48-pixel row of the screen's menus: icon, label and an optional hint
// pushed to the right; hover fills it.
class MenuRow : public QVTappable
{
public:
    MenuRow(QVIconId icon, const QString& label, const QString& hint,
            std::function<QColor(const QVColorsExtension&)> color, std::function<void()> onChoose,
            QWidget* parent)
        : QVTappable(std::move(onChoose), OtherClicks::kept, parent)
    {
        setFixedHeight(48);
        setMinimumWidth(180);
        setMouseTracking(true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 16, 0);
        row->setSpacing(12);
        row->addWidget(new QVGlyph(icon, 18, color, this));
        auto* text = new QVText(label, QVTypography::bodyMedium(), color, this);
        text->setElide(true);
        row->addWidget(text, 1);
        if (!hint.isEmpty()) {
            auto* hintText = new QVText(
                hint, QVTypography::bodySmall(),
                [](const QVColorsExtension& c) { return c.textTertiaryColor(); }, this);
            hintText->setObjectName(QStringLiteral("menuHint"));
            row->addWidget(hintText);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor fill = QVColors::withOpacity(QVColorsExtension::of(this).surfaceOverlayColor(), 0.5);
        p.fillRect(rect(), QVColors::withOpacity(fill, hoverValue()));
    }
};

QColor primaryText(const QVColorsExtension& c)
{
    return c.textPrimaryColor();
}

// Adds one menu row whose choice is kept in `chosen` and closes the menu.
template <class Value>
void addMenuRow(QMenu* menu, std::shared_ptr<std::optional<Value>> chosen, Value value, QVIconId icon,
                const QString& label, const QString& hint = {},
                std::function<QColor(const QVColorsExtension&)> color = primaryText)
{
    auto* action = new QWidgetAction(menu);
    action->setData(int(value));
    action->setText(label);
    action->setDefaultWidget(new MenuRow(
        icon, label, hint, std::move(color),
        [menu, chosen, value] {
            *chosen = value;
            menu->close();
        },
        menu));
    menu->addAction(action);
}

QMenu* newMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QVColorsExtension colors = QVColorsExtension::of(parent);
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 4px 0; }"
                                       "QMenu::separator { height: 1px; background: %2; margin: 4px 0; }")
                            .arg(colors.pick(0xFF161B22, 0xFFF6F8FA).name(), colors.borderColor().name()));
    return menu;
}

// Runs `run` with the menu's choice once the menu has gone, unless `guard`
// has gone meanwhile.
template <class Value>
void afterMenu(QMenu* menu, std::shared_ptr<std::optional<Value>> chosen, QPointer<QObject> guard,
               std::function<void(Value)> run)
{
    QObject::connect(menu, &QMenu::aboutToHide, menu, [chosen, guard, run] {
        QTimer::singleShot(0, guard.data(), [chosen, guard, run] {
            if (guard && *chosen)
                run(**chosen);
        });
    });
}

// The tinted page and centred card shown while files are dragged over the
// window. It never takes the pointer: drags and clicks pass through.
class DropOverlay : public QWidget
{
public:
    explicit DropOverlay(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("browserDropOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* outer = new QVBoxLayout(this);
        outer->setAlignment(Qt::AlignCenter);
        m_card = new Card(this);
        outer->addWidget(m_card);
        auto* column = new QVBoxLayout(m_card);
        column->setContentsMargins(48, 32, 48, 32);
        column->setSpacing(12);
        column->setAlignment(Qt::AlignHCenter);
        auto* icon = new QVGlyph(
            QVIconId::cloudUploadOutlined, 64, [](const QVColorsExtension& c) { return c.accentColor(); },
            m_card);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        m_title = new QVText(AppLocalizations::of(this).browser_dropToUpload(), QVTypography::headlineSmall(),
                             primaryText, m_card);
        m_title->setAlignment(Qt::AlignCenter);
        column->addWidget(m_title, 0, Qt::AlignHCenter);
        m_path = new QVText(
            QString(), QVTypography::bodyMedium(),
            [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, m_card);
        m_path->setObjectName(QStringLiteral("browserDropPath"));
        m_path->setAlignment(Qt::AlignCenter);
        column->addWidget(m_path, 0, Qt::AlignHCenter);
        for (QWidget* child : findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setPath(const QString& path) { m_path->setText(AppLocalizations::of(this).browser_uploadTo(path)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QVColors::withOpacity(QVColorsExtension::of(this).accentColor(), 0.1));
    }

private:
    class Card : public QWidget
    {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            const QVColorsExtension colors = QVColorsExtension::of(this);
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
            p.fillPath(path, colors.pick(QVColors::cardSurface));
            p.setPen(QPen(colors.accentColor(), 2));
            p.drawPath(path);
        }
    };

    Card* m_card;
    QVText* m_title;
    QVText* m_path;
};

// The app logo, 32 by 32 with rounded corners.
QLabel* logoLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(32, 32);
    const qreal dpr = 2.0;
    QPixmap source(QStringLiteral(":/assets/images/app_logo_transparent.png"));
    QPixmap rounded(QSize(32, 32) * dpr);
    rounded.setDevicePixelRatio(dpr);
    rounded.fill(Qt::transparent);
    if (!source.isNull()) {
        QPainter p(&rounded);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, 32, 32), 6, 6);
        p.setClipPath(clip);
        p.drawPixmap(QRectF(0, 0, 32, 32), source, QRectF(source.rect()));
    }
    label->setPixmap(rounded);
    return label;
}

// A strip filled with a colour of the palette.
class Strip : public QWidget
{
public:
    Strip(std::function<QColor(const QVColorsExtension&)> color, QWidget* parent)
        : QWidget(parent), m_color(std::move(color))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_color(QVColorsExtension::of(this)));
    }

private:
    std::function<QColor(const QVColorsExtension&)> m_color;
};

QWidget* row(QWidget* parent, int spacing, QList<QWidget*> children)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children)
        layout->addWidget(child);
    return widget;
}

} // namespace

// ------------------------------------------------------------ free functions

bool isEditableFileName(const QString& name)
{
    return hasFileAbility(name, FileKindAbility::text);
}

bool isPreviewableFileName(const QString& name)
{
    return hasFileAbility(name, FileKindAbility::text) || hasFileAbility(name, FileKindAbility::image);
}

bool isArchiveFileName(const QString& name)
{
    return hasFileAbility(name, FileKindAbility::archive);
}

QList<BrowserContextAction> browserContextActions(const QVFileItemData& entry, bool canExtractArchives)
{
    const bool folder = entry.type == QVFileType::folder;
    QList<BrowserContextAction> actions;
    if (!folder && isPreviewableFileName(entry.name))
        actions << BrowserContextAction::preview;
    if (!folder)
        actions << BrowserContextAction::download;
    if (canExtractArchives && isArchiveFileName(entry.name))
        actions << BrowserContextAction::extract;
    if (!folder && isEditableFileName(entry.name))
        actions << BrowserContextAction::edit;
    actions << BrowserContextAction::rename << BrowserContextAction::properties
            << BrowserContextAction::remove;
    return actions;
}

QList<BrowserMoreAction> browserMoreActions(bool sshConsoleSupported)
{
    QList<BrowserMoreAction> actions{BrowserMoreAction::view, BrowserMoreAction::refresh,
                                     BrowserMoreAction::newFolder, BrowserMoreAction::newFile};
    if (sshConsoleSupported)
        actions << BrowserMoreAction::ssh;
    return actions;
}

int browserFullToolbarWidth(bool searchActive, bool sshConsoleSupported)
{
    return (searchActive ? 728 : 560) + (sshConsoleSupported ? 40 : 0);
}

QStringList droppedLocalPaths(const QMimeData* data, const QObject* source)
{
    QStringList paths;
    if (source || !data)
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

std::optional<RenameProblem> validateNewName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return RenameProblem::nameRequired;
    // "." and ".." name other folders; a backslash is a separator elsewhere.
    if (!FileItemModel::isSafeName(trimmed) || trimmed.contains(QLatin1Char('\\')))
        return RenameProblem::invalidChars;
    return std::nullopt;
}

std::function<std::optional<QString>(const QString&)> newNameValidator(QString requiredText,
                                                                       QString invalidText)
{
    return [requiredText, invalidText](const QString& text) -> std::optional<QString> {
        const auto problem = validateNewName(text);
        if (!problem)
            return std::nullopt;
        return *problem == RenameProblem::nameRequired ? requiredText : invalidText;
    };
}

// ------------------------------------------------------------------- screen

FileBrowserScreen::FileBrowserScreen(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_search(new BrowserSearch(this))
{
    setObjectName(QStringLiteral("fileBrowserScreen"));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);

    QWidget* header = buildSidebarHeader();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_favoritesList = new QWidget;
    auto* favoritesColumn = new QVBoxLayout(m_favoritesList);
    favoritesColumn->setContentsMargins(0, 0, 0, 0);
    favoritesColumn->setSpacing(0);
    m_favoritesSection = new QVSidebarSection(l10n.browser_favorites(), nullptr, {m_favoritesList}, false);
    m_favoritesSection->setObjectName(QStringLiteral("browserFavoritesSection"));
    m_serversList = new QWidget;
    auto* serversColumn = new QVBoxLayout(m_serversList);
    serversColumn->setContentsMargins(0, 0, 0, 0);
    serversColumn->setSpacing(0);
    auto* addServer = new QVIconButton(
        QVIconId::add,
        [this] {
            if (m_params.onAddServer)
                m_params.onAddServer();
        },
        l10n.servers_addServer(), QVButtonSize::small, QVButtonVariant::ghost);
    addServer->setObjectName(QStringLiteral("browserAddServer"));
    m_serversSection = new QVSidebarSection(l10n.browser_servers(), addServer, {m_serversList}, false);
    m_serversSection->setObjectName(QStringLiteral("browserServersSection"));
    m_sidebar = new QVSidebar(header, {m_favoritesSection, m_serversSection}, buildSidebarFooter(), false,
                              kSidebarExpandedWidth, kSidebarCollapsedWidth);

    m_transfersSlot = new QWidget;
    m_transfersSlot->setObjectName(QStringLiteral("browserTransfersSlot"));
    auto* slotLayout = new QVBoxLayout(m_transfersSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);

    m_mainLayout = new QVMainLayout(m_sidebar, buildToolbar(), buildContent(), m_transfersSlot, false,
                                    kTransfersPanelHeight, this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(m_mainLayout);

    auto* overlay = new DropOverlay(this);
    overlay->hide();
    m_dropOverlay = overlay;

    connect(m_search, &BrowserSearch::changed, this, [this] {
        applyToolbar();
        applyListing();
        changedView();
    });
    applyAll();
}

FileBrowserScreen::~FileBrowserScreen() = default;

void FileBrowserScreen::setParams(Params params)
{
    m_params = std::move(params);
    applyAll();
}

void FileBrowserScreen::applyAll()
{
    applySidebar();
    applyToolbar();
    applyContent();
    applyTransfers();
    static_cast<DropOverlay*>(m_dropOverlay)->setPath(m_params.currentPath);
}

void FileBrowserScreen::changedView()
{
    Q_EMIT viewStateChanged();
}

// ------------------------------------------------------------------ sidebar

QWidget* FileBrowserScreen::buildSidebarHeader()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("browserSidebarHeader"));
    header->setFixedHeight(56);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(0);
    auto* name = new QVText(QStringLiteral("Quorvanth"), QVTypography::titleMedium(), primaryText);
    name->setElide(true);
    m_logoRow = row(header, 8, {logoLabel(nullptr), name});
    static_cast<QHBoxLayout*>(m_logoRow->layout())->setStretch(1, 1);
    layout->addWidget(m_logoRow, 1);
    m_collapseButton = new QVIconButton(
        QVIconId::chevronLeft, [this] { setSidebarCollapsed(!m_sidebarCollapsed); }, l10n.browser_collapse(),
        QVButtonSize::medium, QVButtonVariant::ghost, header);
    m_collapseButton->setObjectName(QStringLiteral("browserSidebarToggle"));
    layout->addWidget(m_collapseButton, 0, Qt::AlignCenter);
    return header;
}

QWidget* FileBrowserScreen::buildSidebarFooter()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* footer = new QWidget;
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    m_nodeJsItem = new QVSidebarItem(
        l10n.browser_nodejs(), QVIconId::memory,
        [this] {
            if (m_params.onOpenNodeJs)
                m_params.onOpenNodeJs();
        },
        false, false, nullptr, std::nullopt, footer);
    m_nodeJsItem->setObjectName(QStringLiteral("browserNodeJsItem"));
    column->addWidget(m_nodeJsItem);
    m_settingsItem = new QVSidebarItem(
        l10n.common_settings(), QVIconId::settings,
        [this] {
            if (m_params.onOpenSettings)
                m_params.onOpenSettings();
        },
        false, false, nullptr, std::nullopt, footer);
    m_settingsItem->setObjectName(QStringLiteral("browserSettingsItem"));
    column->addWidget(m_settingsItem);
    return footer;
}

void FileBrowserScreen::setSidebarCollapsed(bool collapsed)
{
    if (collapsed == m_sidebarCollapsed)
        return;
    m_sidebarCollapsed = collapsed;
    applySidebar();
    changedView();
}

void FileBrowserScreen::applySidebar()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_sidebar->setCollapsed(m_sidebarCollapsed);
    m_logoRow->setVisible(!m_sidebarCollapsed);
    m_collapseButton->setIconId(m_sidebarCollapsed ? QVIconId::chevronRight : QVIconId::chevronLeft);
    m_collapseButton->setToolTip(m_sidebarCollapsed ? l10n.browser_expand() : l10n.browser_collapse());
    m_nodeJsItem->setVisible(m_params.isNodeJsSupported);
    m_nodeJsItem->setCollapsed(m_sidebarCollapsed);
    m_settingsItem->setCollapsed(m_sidebarCollapsed);
    applyServers();
}

void FileBrowserScreen::applyServers()
{
    auto place = [this](QWidget* list, QHash<QString, QVSidebarServerItem*>& items, bool favorite) {
        auto* layout = static_cast<QVBoxLayout*>(list->layout());
        QStringList order;
        for (const BrowserServerItem& server : m_params.servers) {
            if (server.isFavorite != favorite)
                continue;
            order << server.id;
            const bool browsed = server.id == m_params.serverId;
            QVSidebarServerItem* item = items.value(server.id);
            QVFolderTree* tree = item ? item->findChild<QVFolderTree*>() : new QVFolderTree;
            tree->setItems(server.folderTree);
            tree->setCurrentPath(browsed ? std::optional<QString>(m_params.currentPath) : std::nullopt);
            tree->setOnFolderTap([this](const QString& path) {
                if (m_params.onNavigate)
                    m_params.onNavigate(path);
            });
            tree->setOnFolderExpand([this](const QString& path) {
                if (m_params.onFolderExpand)
                    m_params.onFolderExpand(path);
            });
            tree->setTreeHidden(m_sidebarCollapsed);

            const QString id = server.id;
            QVSidebarServerItem::Params p;
            p.name = server.name;
            p.protocol = server.protocol;
            p.onTap = [this, id] {
                if (m_params.onServerSelected)
                    m_params.onServerSelected(id);
            };
            p.onEdit = [this, id] {
                if (m_params.onServerEdit)
                    m_params.onServerEdit(id);
            };
            p.onDelete = [this, id] {
                if (m_params.onServerDelete)
                    m_params.onServerDelete(id);
            };
            p.onDisconnect = [this, id] {
                if (m_params.onServerDisconnect)
                    m_params.onServerDisconnect(id);
            };
            p.isSelected = browsed;
            p.isConnected = server.isConnected;
            p.collapsed = m_sidebarCollapsed;
            p.isFavorite = favorite;
            p.folderTree = tree;
            p.folderCount = int(server.folderTree.size());
            p.currentPath = browsed ? std::optional<QString>(m_params.currentPath) : std::nullopt;
            if (item) {
                item->setParams(std::move(p));
            } else {
                item = new QVSidebarServerItem(std::move(p), list);
                item->setObjectName(QStringLiteral("browserServer_") + id);
                items.insert(id, item);
            }
        }
        for (auto it = items.begin(); it != items.end();) {
            if (!order.contains(it.key())) {
                delete it.value();
                it = items.erase(it);
            } else {
                ++it;
            }
        }
        for (int i = 0; i < order.size(); ++i) {
            QVSidebarServerItem* item = items.value(order[i]);
            if (layout->indexOf(item) != i) {
                layout->removeWidget(item);
                layout->insertWidget(i, item);
            }
        }
        return !order.isEmpty();
    };
    const bool hasFavorites = place(m_favoritesList, m_favoriteItems, true);
    place(m_serversList, m_serverItems, false);
    m_favoritesSection->setCollapsed(m_sidebarCollapsed);
    m_serversSection->setCollapsed(m_sidebarCollapsed);
    if (!hasFavorites)
        m_favoritesSection->hide();
}

QVSidebarServerItem* FileBrowserScreen::serverItem(const QString& serverId, bool favorite) const
{
    return (favorite ? m_favoriteItems : m_serverItems).value(serverId);
}

QVFolderTree* FileBrowserScreen::folderTreeOf(const QString& serverId) const
{
    QVSidebarServerItem* item = m_favoriteItems.value(serverId, m_serverItems.value(serverId));
    return item ? item->findChild<QVFolderTree*>() : nullptr;
}

// ------------------------------------------------------------------ toolbar

QWidget* FileBrowserScreen::buildToolbar()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto iconButton = [this](QVIconId icon, const QString& tooltip, const char* name) {
        auto* button = new QVIconButton(icon, {}, tooltip, QVButtonSize::medium, QVButtonVariant::ghost);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    m_backButton = iconButton(QVIconId::arrowBack, l10n.browser_goBack(), "browserBack");
    m_upButton = iconButton(QVIconId::arrowUpward, l10n.browser_goUp(), "browserUp");
    QWidget* leading = row(nullptr, 0, {m_backButton, m_upButton});

    m_breadcrumb = new QVBreadcrumb(
        m_params.currentPath,
        [this](const QString& path) {
            if (m_params.onNavigate)
                m_params.onNavigate(path);
        },
        QStringLiteral("/"));
    // The path scrolls inside whatever room the groups leave it, so it never
    // makes the window wider.
    m_breadcrumb->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_breadcrumb->setMinimumWidth(1);

    m_searchButton = iconButton(QVIconId::search, l10n.browser_search(), "browserSearchButton");
    m_searchButton->setOnPressed([this] { showSearch(); });
    m_searchField =
        new SearchField([this](const QString& text) { m_search->setQuery(text); }, [this] { hideSearch(); });

    m_viewToggle = iconButton(QVIconId::gridView, l10n.browser_gridView(), "browserViewToggle");
    m_viewToggle->setOnPressed([this] { toggleViewMode(); });
    m_refreshButton = iconButton(QVIconId::refresh, l10n.browser_refresh(), "browserRefresh");
    m_newFolderButton = iconButton(QVIconId::createNewFolder, l10n.browser_newFolder(), "browserNewFolder");
    m_newFileButton = iconButton(
        QVIconId::newFile, l10n.browser_newFileShortcut(browserShortcutHint(Qt::Key_N)), "browserNewFile");
    m_sshButton = iconButton(QVIconId::terminal, l10n.browser_sshConsole(), "browserSshConsole");
    m_uploadButton = new QVButton(l10n.browser_upload(), QVButtonVariant::primary, QVButtonSize::small);
    m_uploadButton->setIcon(QVIconId::upload);
    m_uploadButton->setObjectName(QStringLiteral("browserUpload"));
    m_wideGroup =
        row(nullptr, 8,
            {m_viewToggle, m_refreshButton, m_newFolderButton, m_newFileButton, m_sshButton, m_uploadButton});

    m_narrowUploadButton = iconButton(QVIconId::upload, l10n.browser_upload(), "browserNarrowUpload");
    m_moreButton = iconButton(QVIconId::moreVert, l10n.browser_moreActions(), "browserMore");
    m_moreButton->setOnPressed([this] {
        QMenu* menu = createMoreMenu();
        menu->popup(m_moreButton->mapToGlobal(QPoint(0, m_moreButton->height())));
    });
    m_narrowGroup = row(nullptr, 0, {m_narrowUploadButton, m_moreButton});

    QWidget* trailing = row(nullptr, 8, {m_searchButton, m_searchField, m_wideGroup, m_narrowGroup});
    m_toolbar = new QVToolbar(leading, {m_breadcrumb}, trailing);
    m_toolbar->setObjectName(QStringLiteral("browserToolbar"));
    m_toolbar->installEventFilter(this);
    return m_toolbar;
}

void FileBrowserScreen::applyToolbar()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const Params& p = m_params;
    auto call = [this](Callback Params::*member) -> std::function<void()> {
        if (!(m_params.*member))
            return {};
        return [this, member] {
            if (m_params.*member)
                (m_params.*member)();
        };
    };
    std::function<void()> up;
    if (p.currentPath != QLatin1String("/") && p.onNavigate)
        up = [this] {
            if (m_params.onNavigate)
                m_params.onNavigate(parentRemotePath(m_params.currentPath).value_or(QStringLiteral("/")));
        };
    m_backButton->setOnPressed(up);
    m_upButton->setOnPressed(up);
    m_breadcrumb->setPath(p.currentPath);

    const bool active = m_search->isActive();
    const int offered = m_toolbar->width();
    m_narrow = offered < browserFullToolbarWidth(active, p.isSSHConsoleSupported);
    // Hide before showing: a group shown first would widen the window to fit
    // both for a moment.
    m_wideGroup->setVisible(!m_narrow);
    m_narrowGroup->setVisible(m_narrow);
    m_searchField->setFixedWidth(m_narrow ? 160 : 200);
    m_searchField->setText(m_search->query());
    m_searchButton->setVisible(!active);
    m_searchField->setVisible(active);

    const bool list = m_viewMode == QVFileListMode::list;
    m_viewToggle->setIconId(list ? QVIconId::gridView : QVIconId::list);
    m_viewToggle->setToolTip(list ? l10n.browser_gridView() : l10n.browser_listView());
    m_refreshButton->setOnPressed(call(&Params::onRefresh));
    m_newFolderButton->setOnPressed(call(&Params::onNewFolder));
    m_newFileButton->setOnPressed(call(&Params::onNewFile));
    m_sshButton->setOnPressed(call(&Params::onOpenSSHConsole));
    m_sshButton->setVisible(p.isSSHConsoleSupported);
    m_uploadButton->setOnPressed(call(&Params::onUpload));
    m_narrowUploadButton->setOnPressed(call(&Params::onUpload));
}

void FileBrowserScreen::toggleViewMode()
{
    m_viewMode = m_viewMode == QVFileListMode::list ? QVFileListMode::grid : QVFileListMode::list;
    applyToolbar();
    applyListing();
    changedView();
}

QMenu* FileBrowserScreen::createMoreMenu()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QMenu* menu = newMenu(this);
    menu->setObjectName(QStringLiteral("browserMoreMenu"));
    auto chosen = std::make_shared<std::optional<BrowserMoreAction>>();
    const bool list = m_viewMode == QVFileListMode::list;
    for (const BrowserMoreAction action : browserMoreActions(m_params.isSSHConsoleSupported)) {
        switch (action) {
        case BrowserMoreAction::view:
            addMenuRow(menu, chosen, action, list ? QVIconId::gridView : QVIconId::list,
                       list ? l10n.browser_gridView() : l10n.browser_listView());
            break;
        case BrowserMoreAction::refresh:
            addMenuRow(menu, chosen, action, QVIconId::refresh, l10n.common_refresh());
            break;
        case BrowserMoreAction::newFolder:
            addMenuRow(menu, chosen, action, QVIconId::createNewFolder, l10n.folder_newFolder());
            break;
        case BrowserMoreAction::newFile:
            addMenuRow(menu, chosen, action, QVIconId::newFile, l10n.browser_newFile());
            break;
        case BrowserMoreAction::ssh:
            addMenuRow(menu, chosen, action, QVIconId::terminal, l10n.browser_sshConsole());
            break;
        }
    }
    afterMenu<BrowserMoreAction>(menu, chosen, this, [this](BrowserMoreAction a) { runMoreAction(a); });
    return menu;
}

void FileBrowserScreen::runMoreAction(BrowserMoreAction action)
{
    auto run = [](const Callback& callback) {
        if (callback)
            callback();
    };
    switch (action) {
    case BrowserMoreAction::view:
        toggleViewMode();
        break;
    case BrowserMoreAction::refresh:
        run(m_params.onRefresh);
        break;
    case BrowserMoreAction::newFolder:
        run(m_params.onNewFolder);
        break;
    case BrowserMoreAction::newFile:
        run(m_params.onNewFile);
        break;
    case BrowserMoreAction::ssh:
        run(m_params.onOpenSSHConsole);
        break;
    }
}

// ------------------------------------------------------------------ content

QWidget* FileBrowserScreen::buildContent()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_content = new QStackedWidget;
    m_content->setObjectName(QStringLiteral("browserContent"));
    m_errorPage = buildErrorPage();
    m_content->addWidget(m_errorPage);
    m_welcomePage =
        new QVEmptyState(QVIconId::login, l10n.browser_welcomeTitle(), l10n.browser_welcomeMessage());
    m_welcomePage->setObjectName(QStringLiteral("browserWelcome"));
    m_content->addWidget(m_welcomePage);
    m_listingPage = buildListingPage();
    m_content->addWidget(m_listingPage);
    return m_content;
}

QWidget* FileBrowserScreen::buildErrorPage()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("browserConnectionError"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(
        new QVGlyph(
            QVIconId::errorOutline, 64, [](const QVColorsExtension& c) { return c.errorColor(); }, page),
        0, Qt::AlignHCenter);
    auto* title =
        new QVText(l10n.browser_connectionError(), QVTypography::headlineSmall(), primaryText, page);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    m_errorText = new QVText(
        QString(), QVTypography::bodyMedium(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, page);
    m_errorText->setObjectName(QStringLiteral("browserErrorText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    column->addWidget(m_errorText);
    auto* retry = new QVButton(l10n.common_retry(), QVButtonVariant::primary, QVButtonSize::medium, [this] {
        if (m_params.onRetry)
            m_params.onRetry();
    });
    retry->setIcon(QVIconId::refresh);
    retry->setObjectName(QStringLiteral("browserRetry"));
    auto* edit =
        new QVButton(l10n.browser_editServer(), QVButtonVariant::secondary, QVButtonSize::medium, [this] {
            if (m_params.onServerEdit)
                m_params.onServerEdit(m_params.serverId);
        });
    edit->setIcon(QVIconId::editOutlined);
    edit->setObjectName(QStringLiteral("browserEditServer"));
    column->addWidget(row(page, 12, {retry, edit}), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* FileBrowserScreen::buildListingPage()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("browserListing"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_resultsBar = new Strip(
        [](const QVColorsExtension& c) { return QVColors::withOpacity(c.accentColor(), 0.1); }, page);
    m_resultsBar->setObjectName(QStringLiteral("browserResultsBar"));
    auto* bar = new QHBoxLayout(m_resultsBar);
    bar->setContentsMargins(16, 4, 8, 4);
    bar->setSpacing(8);
    bar->addWidget(new QVGlyph(
        QVIconId::search, 14, [](const QVColorsExtension& c) { return c.textSecondaryColor(); },
        m_resultsBar));
    m_resultsText = new QVText(
        QString(), QVTypography::bodySmall(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, m_resultsBar);
    m_resultsText->setObjectName(QStringLiteral("browserResultsText"));
    m_resultsText->setElide(true);
    bar->addWidget(m_resultsText, 1);
    auto* clear = new QVButton(l10n.browser_clearSearch(), QVButtonVariant::ghost, QVButtonSize::small,
                               [this] { hideSearch(); });
    clear->setObjectName(QStringLiteral("browserClearSearch"));
    bar->addWidget(clear);
    column->addWidget(m_resultsBar);

    m_fileListHeader = new QVFileListHeader(page);
    m_fileListHeader->setSort(QStringLiteral("name"), true);
    column->addWidget(m_fileListHeader);
    m_fileList = new QVFileList(page);
    m_fileList->setObjectName(QStringLiteral("browserFileList"));
    column->addWidget(m_fileList, 1);
    connect(m_fileList, &QVFileList::itemTapped, this,
            [this](const QVFileItemData& item) { toggleSelected(item.name); });
    connect(m_fileList, &QVFileList::itemDoubleTapped, this,
            [this](const QVFileItemData& item) { openEntry(item); });
    connect(m_fileList, &QVFileList::itemContextMenu, this,
            [this](const QVFileItemData& item, QPoint globalPos) { showContextMenu(item, globalPos); });
    return page;
}

QWidget* FileBrowserScreen::contentPage() const
{
    return m_content->currentWidget();
}

void FileBrowserScreen::applyContent()
{
    if (m_params.connectionError) {
        m_errorText->setText(*m_params.connectionError);
        m_content->setCurrentWidget(m_errorPage);
    } else if (m_params.notConnected) {
        m_content->setCurrentWidget(m_welcomePage);
    } else {
        m_content->setCurrentWidget(m_listingPage);
    }
    applyListing();
}

void FileBrowserScreen::applyListing()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString query = m_search->query();
    const QList<QVFileItemData> shown = filteredFiles();
    if (shown != m_shownFiles) {
        m_shownFiles = shown;
        m_fileList->setFiles(shown);
    }
    m_fileList->setMode(m_viewMode);
    m_fileList->setSelectedNames(QSet<QString>(m_selectedNames.cbegin(), m_selectedNames.cend()));
    m_fileList->setLoading(m_params.isLoading);
    m_fileList->setEmptyMessage(query.isEmpty() ? l10n.browser_emptyFolder()
                                                : l10n.browser_noFilesMatch(query));
    m_resultsBar->setVisible(!query.isEmpty());
    if (!query.isEmpty())
        m_resultsText->setText(l10n.browser_resultsFor(shown.size(), query));
}

QList<QVFileItemData> FileBrowserScreen::filteredFiles() const
{
    const QString query = m_search->query().toLower();
    if (query.isEmpty())
        return m_params.files;
    QList<QVFileItemData> shown;
    for (const QVFileItemData& file : m_params.files) {
        if (file.name.toLower().contains(query))
            shown << file;
    }
    return shown;
}

std::optional<QVFileItemData> FileBrowserScreen::selectedFile() const
{
    if (m_selectedNames.size() != 1)
        return std::nullopt;
    for (const QVFileItemData& file : m_params.files) {
        if (file.name == m_selectedNames.first())
            return file;
    }
    return std::nullopt;
}

void FileBrowserScreen::toggleSelected(const QString& name)
{
    if (!m_selectedNames.removeOne(name))
        m_selectedNames << name;
    applyListing();
    changedView();
}

void FileBrowserScreen::openEntry(const QVFileItemData& entry)
{
    if (entry.type == QVFileType::folder) {
        // A listed name that cannot form a path is never opened.
        const auto path = FileItemModel::childPath(m_params.currentPath, entry.name);
        if (path && m_params.onNavigate)
            m_params.onNavigate(*path);
    } else if (m_params.onFileOpen) {
        m_params.onFileOpen(entry);
    }
}

// ------------------------------------------------------------------- search

void FileBrowserScreen::showSearch()
{
    m_search->setActive(true);
    // The field exists once the toolbar has been laid out again.
    QPointer<FileBrowserScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_search->isActive())
            self->m_searchField->focusField();
    });
}

void FileBrowserScreen::hideSearch()
{
    const bool hadFocus = m_searchField->isAncestorOf(QApplication::focusWidget());
    m_search->close();
    if (hadFocus)
        refocus();
}

// --------------------------------------------------------------------- keys

bool FileBrowserScreen::handleKey(const QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat())
        return false;
    const bool command = event->modifiers().testFlag(kBrowserShortcutModifier);
    const bool searching = m_search->isActive();
    const std::optional<QVFileItemData> selected = selectedFile();
    switch (event->key()) {
    case Qt::Key_Space:
        if (!searching && selected && selected->type != QVFileType::folder &&
            isPreviewableFileName(selected->name) && m_params.onFilePreview)
            m_params.onFilePreview(*selected);
        return true;
    case Qt::Key_I:
        if (!command)
            return false;
        if (selected && m_params.onFileProperties)
            m_params.onFileProperties(*selected);
        return true;
    case Qt::Key_F:
        if (!command)
            return false;
        showSearch();
        return true;
    case Qt::Key_R:
        if (!command)
            return false;
        if (m_params.onRefresh)
            m_params.onRefresh();
        return true;
    case Qt::Key_N: {
        if (!command)
            return false;
        // The new-folder button advertises Ctrl+Shift+N, so that is what it does.
        const Callback& action =
            event->modifiers().testFlag(Qt::ShiftModifier) ? m_params.onNewFolder : m_params.onNewFile;
        if (action)
            action();
        return true;
    }
    case Qt::Key_Escape:
        if (searching) {
            hideSearch();
        } else if (!m_selectedNames.isEmpty()) {
            m_selectedNames.clear();
            applyListing();
            changedView();
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selected)
            openEntry(*selected);
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (selected && !searching)
            showDeleteConfirmation(*selected);
        return true;
    default:
        return false;
    }
}

void FileBrowserScreen::keyPressEvent(QKeyEvent* event)
{
    if (handleKey(event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void FileBrowserScreen::mousePressEvent(QMouseEvent* event)
{
    refocus();
    QWidget::mousePressEvent(event);
}

void FileBrowserScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_searchField->isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

void FileBrowserScreen::refocus()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus) || !m_searchField->isVisible())
        setFocus(Qt::OtherFocusReason);
}

// ------------------------------------------------------------- context menu

QMenu* FileBrowserScreen::createContextMenu(const QVFileItemData& entry)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QMenu* menu = newMenu(this);
    menu->setObjectName(QStringLiteral("browserContextMenu"));
    auto chosen = std::make_shared<std::optional<BrowserContextAction>>();
    for (const BrowserContextAction action : browserContextActions(entry, m_params.canExtractArchives)) {
        switch (action) {
        case BrowserContextAction::preview:
            addMenuRow(menu, chosen, action, QVIconId::visibilityOutlined, l10n.browser_context_preview(),
                       QStringLiteral("Space"));
            break;
        case BrowserContextAction::download:
            addMenuRow(menu, chosen, action, QVIconId::download, l10n.browser_context_download());
            break;
        case BrowserContextAction::extract:
            addMenuRow(menu, chosen, action, QVIconId::archive, l10n.browser_context_extract());
            break;
        case BrowserContextAction::edit:
            addMenuRow(menu, chosen, action, QVIconId::code, l10n.browser_context_edit());
            break;
        case BrowserContextAction::rename:
            addMenuRow(menu, chosen, action, QVIconId::editOutlined, l10n.browser_context_rename());
            menu->addSeparator();
            break;
        case BrowserContextAction::properties:
            addMenuRow(menu, chosen, action, QVIconId::info, l10n.browser_context_properties(),
                       browserShortcutHint(Qt::Key_I));
            menu->addSeparator();
            break;
        case BrowserContextAction::remove:
            addMenuRow(menu, chosen, action, QVIconId::deleteOutline, l10n.browser_context_delete(),
                       QString(), [](const QVColorsExtension& c) { return c.errorColor(); });
            break;
        }
    }
    afterMenu<BrowserContextAction>(menu, chosen, this,
                                    [this, entry](BrowserContextAction a) { runContextAction(entry, a); });
    return menu;
}

void FileBrowserScreen::showContextMenu(const QVFileItemData& entry, const QPoint& globalPos)
{
    createContextMenu(entry)->popup(globalPos);
}

void FileBrowserScreen::runContextAction(const QVFileItemData& entry, BrowserContextAction action)
{
    auto run = [&entry](const EntryCallback& callback) {
        if (callback)
            callback(entry);
    };
    switch (action) {
    case BrowserContextAction::preview:
        run(m_params.onFilePreview);
        break;
    case BrowserContextAction::download:
        run(m_params.onFileDownload);
        break;
    case BrowserContextAction::extract:
        run(m_params.onFileExtract);
        break;
    case BrowserContextAction::edit:
        run(m_params.onFileEdit);
        break;
    case BrowserContextAction::rename:
        showRenameDialog(entry);
        break;
    case BrowserContextAction::properties:
        run(m_params.onFileProperties);
        break;
    case BrowserContextAction::remove:
        showDeleteConfirmation(entry);
        break;
    }
}

QCoro::Task<void> FileBrowserScreen::showDeleteConfirmation(QVFileItemData entry)
{
    if (!m_params.confirmDelete) {
        if (m_params.onFileDelete)
            m_params.onFileDelete(entry);
        co_return;
    }
    QPointer<FileBrowserScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool folder = entry.type == QVFileType::folder;
    // Named arguments: GCC 12 destroys temporaries passed to a coroutine twice.
    QString message =
        folder ? l10n.dialog_deleteFolder_message(entry.name) : l10n.dialog_deleteFile_message(entry.name);
    QString title = folder ? l10n.dialog_deleteFolder_title() : l10n.dialog_deleteFile_title();
    std::optional<QString> confirmLabel = l10n.common_delete();
    const bool confirmed = co_await QVConfirmDialog::show(this, QVIconId::deleteOutline, std::move(message),
                                                          std::move(title), std::move(confirmLabel));
    if (!self)
        co_return;
    self->refocus();
    if (confirmed && self->m_params.onFileDelete)
        self->m_params.onFileDelete(entry);
}

QCoro::Task<void> FileBrowserScreen::showRenameDialog(QVFileItemData entry)
{
    QPointer<FileBrowserScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool folder = entry.type == QVFileType::folder;
    QVInputDialog::Options options;
    options.title = folder ? l10n.dialog_renameFolder_title() : l10n.dialog_renameFile_title();
    options.label = l10n.dialog_rename_label();
    options.hint = l10n.dialog_rename_hint();
    options.confirmLabel = l10n.common_rename();
    options.initialValue = entry.name;
    options.validator = newNameValidator(l10n.validation_nameRequired(), l10n.validation_nameInvalidChars());
    const std::optional<QString> answer = co_await QVInputDialog::show(this, std::move(options));
    if (!self)
        co_return;
    self->refocus();
    if (!answer)
        co_return;
    const QString name = answer->trimmed();
    if (name != entry.name && self->m_params.onFileRename)
        self->m_params.onFileRename(entry, name);
}

// ---------------------------------------------------------------- transfers

void FileBrowserScreen::setTransfersPanel(QWidget* panel, TransfersPanelUpdate update)
{
    if (m_transfersPanel && m_transfersPanel != panel)
        m_transfersPanel->deleteLater();
    m_transfersPanel = panel;
    m_transfersPanelUpdate = std::move(update);
    if (panel)
        m_transfersSlot->layout()->addWidget(panel);
    applyTransfers();
}

void FileBrowserScreen::toggleTransfersPanel()
{
    m_transfersPanelExpanded = !m_transfersPanelExpanded;
    applyTransfers();
    changedView();
}

void FileBrowserScreen::applyTransfers()
{
    // Until a panel is mounted there is nothing to show in the slot.
    m_mainLayout->setShowTransfers(m_transfersPanel && !m_params.transfers.isEmpty());
    if (m_transfersPanel && m_transfersPanelUpdate)
        m_transfersPanelUpdate(m_transfersPanel, m_params.transfers, m_transfersPanelExpanded);
}

// ------------------------------------------------------------ drag and drop

void FileBrowserScreen::setDragging(bool dragging)
{
    if (dragging == m_isDragging)
        return;
    m_isDragging = dragging;
    m_dropOverlay->setGeometry(rect());
    m_dropOverlay->setVisible(dragging);
    if (dragging)
        m_dropOverlay->raise();
    changedView();
}

void FileBrowserScreen::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that starts inside the app (a row of the list, say) is no upload.
    if (event->source()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDragging(true);
}

void FileBrowserScreen::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void FileBrowserScreen::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDragging(false);
    QWidget::dragLeaveEvent(event);
}

void FileBrowserScreen::dropEvent(QDropEvent* event)
{
    setDragging(false);
    if (event->source()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QStringList paths = droppedLocalPaths(event->mimeData(), event->source());
    if (!paths.isEmpty() && m_params.onFilesDropped)
        m_params.onFilesDropped(paths);
}

void FileBrowserScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_dropOverlay->setGeometry(rect());
}

bool FileBrowserScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_toolbar && event->type() == QEvent::Resize)
        applyToolbar();
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvanth
