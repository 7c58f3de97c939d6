/*
 * Shows the saved servers as clickable cards, or an empty state with an add button when there are
 * none. The constructor builds the title bar and a stack of two pages once; rebuild then picks the
 * page and, for a non-empty list, makes the cards anew from m_params.servers. New data comes in
 * through setServers, which rebuilds only when the list differs. Clicks go out through the
 * callbacks in m_params, and each card hands over its own copy of the item it was built from.
 */
#include "features/servers/views/servers_list_screen.h"

#include "core/layout/adaptive_context.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_card.h"
#include "shared/widgets/qv_empty_state.h"
#include "shared/widgets/qv_icon.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_protocol_icon.h"
#include "shared/widgets/qv_scroll_area.h"
#include "shared/widgets/qv_text.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// The protocol tile with the connection dot at its lower right corner.
class ProtocolTile : public QWidget
{
public:
    // Places both children by hand, without a layout. With a 40x40 icon and a 10x10 dot, the dot
    // goes to (33, 32), past the icon's right and bottom edges, and the tile is fixed at 45x42 so
    // that the overhang is not clipped. The dot is created after the icon and is therefore drawn
    // over it.
    ProtocolTile(const QString& protocol, QVConnectionState state, QWidget* parent = nullptr)
        : QWidget(parent)
    {
        m_icon = new QVProtocolIcon(protocol, QVIconSize::large, this);
        m_dot = new QVConnectionIndicator(state, 10, this);
        m_dot->setObjectName(QStringLiteral("connectionIndicator"));
        const QSize icon = m_icon->sizeHint();
        const QSize dot = m_dot->sizeHint();
        m_icon->setGeometry(QRect(QPoint(0, 0), icon));
        m_dot->setGeometry(
            QRect(QPoint(icon.width() - dot.width() / 2 - 2, icon.height() - dot.height() + 2), dot));
        setFixedSize(icon.width() + dot.width() / 2, icon.height() + 2);
    }

private:
    QVProtocolIcon* m_icon;
    QVConnectionIndicator* m_dot;
};

} // namespace

// Each unit is the integer quotient of the one before, so an age is rounded down: 90 seconds give
// 1 minute, 25 hours give 1 day, and 6 days 23 hours still give 6 days. From 7 full days on, the
// calendar date is shown. A time later than now gives a zero or negative count of minutes and
// reads as "just now".
QString ServersListScreen::formatDate(const AppLocalizations& l10n, const Timestamp& time,
                                      const Timestamp& now)
{
    const qint64 seconds = (now.microsecondsSinceEpoch() - time.microsecondsSinceEpoch()) / 1000000;
    const qint64 minutes = seconds / 60;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    if (minutes < 1)
        return l10n.time_justNow();
    if (hours < 1)
        return l10n.time_minuteAgo(minutes);
    if (days < 1)
        return l10n.time_hourAgo(hours);
    if (days < 7)
        return l10n.time_dayAgo(days);
    const QDate date = time.toQDateTime().date();
    // Month and day are not padded: 5 March 2024 becomes 3/5/2024.
    return QStringLiteral("%1/%2/%3").arg(date.month()).arg(date.day()).arg(date.year());
}

ServersListScreen::ServersListScreen(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params))
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    setObjectName(QStringLiteral("serversListScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new QWidget;
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 8, 12, 8);
    barRow->setSpacing(4);
    barRow->addWidget(new QVText(l10n.servers_title(), QVTypography::titleLarge(),
                                 colorRole(&QVColorsExtension::textPrimaryColor)),
                      1);
    // Copies the callback and tests it on each click, so a button whose callback was not given is
    // still shown but does nothing when pressed.
    auto call = [](const std::function<void()>& f) {
        return [f] {
            if (f)
                f();
        };
    };
    auto* transfers =
        new QVIconButton(QVIconId::swapVert, call(m_params.onTransfers), l10n.transfers_title());
    transfers->setObjectName(QStringLiteral("transfersButton"));
    auto* settings = new QVIconButton(QVIconId::settings, call(m_params.onSettings), l10n.settings_title());
    settings->setObjectName(QStringLiteral("settingsButton"));
    auto* add = new QVIconButton(QVIconId::add, call(m_params.onAdd), l10n.servers_addServer());
    add->setObjectName(QStringLiteral("addButton"));
    barRow->addWidget(transfers);
    barRow->addWidget(settings);
    barRow->addWidget(add);
    root->addWidget(bar);

    auto* body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_empty = new QVEmptyState(QVIconId::dns, l10n.servers_empty_title(), l10n.servers_empty_message(),
                               l10n.servers_addServer(), call(m_params.onAdd));
    m_empty->setObjectName(QStringLiteral("emptyState"));
    m_stack->addWidget(m_empty);
    auto* listContent = new QWidget;
    m_list = new QVBoxLayout(listContent);
    m_list->setSpacing(8);
    m_listPage = qvScrollArea(listContent, body);
    m_listPage->setObjectName(QStringLiteral("serverList"));
    m_stack->addWidget(m_listPage);
    root->addWidget(body, 1);
    // Comes last because it uses the stack, both pages and the list layout set up above.
    rebuild();
}

void ServersListScreen::setServers(QList<ServerListItem> servers)
{
    // The comparison covers every field of the items. An equal list keeps the present cards, along
    // with the age texts worked out at the last rebuild.
    if (servers == m_params.servers)
        return;
    m_params.servers = std::move(servers);
    rebuild();
}

void ServersListScreen::rebuild()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // takeAt only detaches an item from the layout, so the card and the item must both be deleted
    // here. The closing stretch has no widget; deleting its null pointer does nothing.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_params.servers.isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_stack->setCurrentWidget(m_listPage);
    const bool compact = AdaptiveContext::isCompact(*this);
    m_list->setContentsMargins(compact ? 12 : 16, 16, compact ? 12 : 16, 16);
    // Read once before the loop, so that all cards measure their age from the same moment.
    const Timestamp now = m_params.now
                              ? m_params.now()
                              : Timestamp::fromMillisecondsSinceEpoch(QDateTime::currentMSecsSinceEpoch());
    for (const ServerListItem& item : std::as_const(m_params.servers)) {
        auto* inner = new QWidget;
        auto* row = new QHBoxLayout(inner);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new ProtocolTile(item.protocol, item.status), 0, Qt::AlignVCenter);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        auto* name = new QVText(item.name, QVTypography::titleMedium(),
                                colorRole(&QVColorsExtension::textPrimaryColor));
        name->setObjectName(QStringLiteral("serverName"));
        name->setElide(true);
        // Its natural width while there is room; cut only when there is not.
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        nameRow->addWidget(name, 0);
        if (item.isFavorite) {
            auto* star =
                new QVIcon(QVIconId::star, QVIconSize::small, QColor::fromRgba(QVColors::favoriteStar));
            star->setObjectName(QStringLiteral("favoriteStar"));
            nameRow->addWidget(star);
        }
        // Takes the room left in the row, which keeps the star next to the name instead of at the
        // far edge.
        nameRow->addStretch();
        texts->addLayout(nameRow);
        auto* address =
            new QVText(item.host + QLatin1Char(':') + QString::number(item.port), QVTypography::monoSmall(),
                       colorRole(&QVColorsExtension::textSecondaryColor));
        address->setObjectName(QStringLiteral("serverAddress"));
        address->setElide(true);
        texts->addWidget(address);
        // An error text takes the place of the last connection. A message in an item whose status
        // is not error is ignored, and an error without text falls back to the last-connected
        // line, if there is a time for it.
        if (item.status == QVConnectionState::error && item.errorMessage && !item.errorMessage->isEmpty()) {
            auto* error = new QVText(*item.errorMessage, QVTypography::bodySmall(),
                                     colorRole(&QVColorsExtension::errorColor));
            error->setObjectName(QStringLiteral("serverError"));
            error->setElide(true);
            texts->addWidget(error);
        } else if (item.lastConnected) {
            auto* last =
                new QVText(l10n.servers_lastConnected(formatDate(l10n, *item.lastConnected, now)),
                           QVTypography::bodySmall(), colorRole(&QVColorsExtension::textTertiaryColor));
            last->setObjectName(QStringLiteral("lastConnected"));
            texts->addWidget(last);
        }
        row->addLayout(texts, 1);

        // The buttons and the card outlive this loop, and item refers into a list that setServers
        // replaces, so the lambdas hold a copy. The callbacks themselves are read through this at
        // the time of the click.
        const ServerListItem copy = item;
        auto* edit = new QVIconButton(
            QVIconId::editOutlined,
            [this, copy] {
                if (m_params.onEdit)
                    m_params.onEdit(copy);
            },
            l10n.common_edit());
        edit->setObjectName(QStringLiteral("editButton"));
        auto* remove = new QVIconButton(
            QVIconId::deleteOutline,
            [this, copy] {
                if (m_params.onDelete)
                    m_params.onDelete(copy);
            },
            l10n.common_delete());
        remove->setObjectName(QStringLiteral("deleteButton"));
        remove->setIconColor(QVColorsExtension::of(this).errorColor());
        row->addWidget(edit, 0, Qt::AlignVCenter);
        row->addWidget(remove, 0, Qt::AlignVCenter);

        auto* card = new QVCard(inner, QVCardVariant::interactive, QMargins(16, 12, 12, 12), [this, copy] {
            if (m_params.onConnect)
                m_params.onConnect(copy);
        });
        // The id tells the cards apart by object name; names inside a card, such as editButton,
        // repeat on each one.
        card->setObjectName(QStringLiteral("serverCard_") + item.id);
        m_list->addWidget(card);
    }
    // Takes up the height left below the last card, so that a short list stays at the top.
    m_list->addStretch();
}

} // namespace quorvanth
