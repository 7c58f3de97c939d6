// The design kit: every control in its variants, sizes and states, the
// dialogs, the main layout with its sidebar, and the welcome screen.
#include "screenshot_registry.h"
#include "shot_page.h"

#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "core/theme/qv_typography.h"
#include "core/utils/clock.h"
#include "features/onboarding/views/welcome_screen.h"
#include "features/onboarding/widgets/welcome_secondary_button.h"
#include "shared/layouts/qv_breadcrumb.h"
#include "shared/layouts/qv_main_layout.h"
#include "shared/layouts/qv_sidebar.h"
#include "shared/layouts/qv_sidebar_item.h"
#include "shared/layouts/qv_sidebar_section.h"
#include "shared/layouts/qv_sidebar_server_item.h"
#include "shared/layouts/qv_toolbar.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_card.h"
#include "shared/widgets/qv_confirm_dialog.h"
#include "shared/widgets/qv_connection_indicator.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_empty_state.h"
#include "shared/widgets/qv_icon.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_input_dialog.h"
#include "shared/widgets/qv_password_field.h"
#include "shared/widgets/qv_primary_action_button.h"
#include "shared/widgets/qv_progress_bar.h"
#include "shared/widgets/qv_protocol_icon.h"
#include "shared/widgets/qv_text.h"
#include "shared/widgets/qv_text_field.h"
#include "shared/widgets/qv_transfer_speed.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

// The colour is given as a function of the theme's colours and not as a fixed value, so the same
// caption works in light and dark.
QVText* caption(const QString& text)
{
    return new QVText(text, QVTypography::labelMedium(),
                      [](const QVColorsExtension& c) { return c.textTertiaryColor(); });
}

QVText* heading(const QString& text)
{
    return new QVText(text, QVTypography::headlineSmall(),
                      [](const QVColorsExtension& c) { return c.textPrimaryColor(); });
}

// A page whose content scrolls, with 24 pixels around it.
std::pair<QWidget*, QVBoxLayout*> gallery()
{
    // Returns the page and the column to fill. The builder adds its rows to the column and returns
    // the page, which owns the scroll area, the content and whatever is put in the column.
    auto* page = new ShotPage;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content grow to the width of the view. Without it the content would keep its own
    // preferred size, and full-width widgets would not stretch.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    scroll->setWidget(content);
    // setWidget() turns background filling on for the widget it is given, so this has to come
    // after it. With the viewport's filling also off, the page's own background shows through.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll);
    return {page, column};
}

// Adds the new row to the column before returning it, so widgets put in the row later get the
// right parent and the column owns the row. Callers finish a row with a stretch to keep its
// widgets at their own width on the left.
QHBoxLayout* row(QVBoxLayout* column, int spacing = 12)
{
    auto* r = new QHBoxLayout;
    r->setSpacing(spacing);
    column->addLayout(r);
    return r;
}

// A handler that does nothing but is still set. Widgets given it look usable, while those given no
// handler show their inactive look, as the "Disabled" button below does.
const auto noop = [] {};

QV_SCREENSHOT("qv_buttons", [](const ShotContext&) -> QWidget* {
    auto [page, column] = gallery();
    column->addWidget(heading(QStringLiteral("QVButton")));
    const std::pair<QVButtonVariant, QString> variants[] = {
        {QVButtonVariant::primary, QStringLiteral("primary")},
        {QVButtonVariant::secondary, QStringLiteral("secondary")},
        {QVButtonVariant::ghost, QStringLiteral("ghost")},
        {QVButtonVariant::danger, QStringLiteral("danger")}};
    const std::pair<QVButtonSize, QString> sizes[] = {{QVButtonSize::small, QStringLiteral("Small")},
                                                      {QVButtonSize::medium, QStringLiteral("Medium")},
                                                      {QVButtonSize::large, QStringLiteral("Large")}};
    // Gives each variant a caption and one row: the three sizes, then a button with an icon, a
    // loading one and a disabled one, the last three in medium size. A new variant needs just an
    // entry in the table above.
    for (const auto& [variant, name] : variants) {
        // The measurements are plain text, not read from the button, so they must be changed by
        // hand when its padding changes.
        column->addWidget(caption(name + QStringLiteral(" — small 12×6 · medium 16×10 · large 24×14")));
        auto* r = row(column);
        for (const auto& [size, sizeName] : sizes)
            r->addWidget(new QVButton(sizeName, variant, size, noop));
        auto* withIcon = new QVButton(QStringLiteral("Upload"), variant, QVButtonSize::medium, noop);
        withIcon->setIcon(QVIconId::upload);
        r->addWidget(withIcon);
        auto* loading = new QVButton(QStringLiteral("Saving"), variant, QVButtonSize::medium, noop);
        loading->setLoading(true);
        r->addWidget(loading);
        // There is no separate call to disable it: leaving out the handler is what makes this one
        // inactive.
        r->addWidget(new QVButton(QStringLiteral("Disabled"), variant, QVButtonSize::medium));
        r->addStretch();
    }
    column->addWidget(caption(QStringLiteral("full width")));
    auto* full = new QVButton(QStringLiteral("Connect"), QVButtonVariant::primary, QVButtonSize::large, noop);
    full->setFullWidth(true);
    full->setIcon(QVIconId::cloudOutlined);
    column->addWidget(full);
    // Takes the spare height at the bottom, so the rows stay together at the top of a tall page.
    column->addStretch();
    return page;
});

QV_SCREENSHOT("qv_icons", [](const ShotContext& c) -> QWidget* {
    // QVIcon is given a finished colour here, unlike QVText, which takes a function. The palette
    // is therefore built from the shot's own dark flag, and the icons match the theme being
    // pictured.
    const QVColorsExtension colors(c.dark);
    auto [page, column] = gallery();
    column->addWidget(heading(QStringLiteral("QVIcon — 16/24 · 20/32 · 24/40 · 32/56")));
    const std::pair<QVIconVariant, QString> variants[] = {{QVIconVariant::plain, QStringLiteral("plain")},
                                                          {QVIconVariant::filled, QStringLiteral("filled")},
                                                          {QVIconVariant::tinted, QStringLiteral("tinted")},
                                                          {QVIconVariant::solid, QStringLiteral("solid")}};
    for (const auto& [variant, name] : variants) {
        auto* r = row(column);
        r->addWidget(caption(name));
        for (QVIconSize size :
             {QVIconSize::small, QVIconSize::medium, QVIconSize::large, QVIconSize::extraLarge})
            r->addWidget(new QVIcon(QVIconId::folder, size, colors.accentColor(), variant), 0,
                         Qt::AlignVCenter);
        r->addStretch();
    }
    column->addWidget(heading(QStringLiteral("QVProtocolIcon")));
    auto* protocols = row(column);
    // The names come in lower, upper and mixed case, followed by an empty one for a protocol that
    // is not known. The empty one is captioned "(other)", as its own name would leave the icon
    // without a label.
    for (const QString& name :
         {QStringLiteral("sftp"), QStringLiteral("FTPS"), QStringLiteral("Ftp"), QString()}) {
        protocols->addWidget(new QVProtocolIcon(name, QVIconSize::large));
        protocols->addWidget(caption(name.isEmpty() ? QStringLiteral("(other)") : name));
    }
    protocols->addStretch();
    column->addWidget(heading(QStringLiteral("QVConnectionIndicator (size 10)")));
    auto* states = row(column);
    const std::pair<QVConnectionState, QString> stateNames[] = {
        {QVConnectionState::disconnected, QStringLiteral("disconnected")},
        {QVConnectionState::connecting, QStringLiteral("connecting")},
        {QVConnectionState::connected, QStringLiteral("connected")},
        {QVConnectionState::error, QStringLiteral("error")}};
    for (const auto& [state, name] : stateNames) {
        states->addWidget(new QVConnectionIndicator(state, 10));
        states->addWidget(caption(name));
    }
    states->addStretch();
    column->addWidget(heading(QStringLiteral("QVIconButton — 28 · 36 · 44")));
    const std::pair<QVButtonVariant, QString> buttonVariants[] = {
        {QVButtonVariant::primary, QStringLiteral("primary")},
        {QVButtonVariant::secondary, QStringLiteral("secondary")},
        {QVButtonVariant::ghost, QStringLiteral("ghost")},
        {QVButtonVariant::danger, QStringLiteral("danger")}};
    for (const auto& [variant, name] : buttonVariants) {
        auto* r = row(column);
        r->addWidget(caption(name));
        for (QVButtonSize size : {QVButtonSize::small, QVButtonSize::medium, QVButtonSize::large})
            r->addWidget(new QVIconButton(QVIconId::refresh, noop, QStringLiteral("Refresh"), size, variant));
        // Made with neither a handler nor a tooltip, so each row ends with the inactive look of
        // its variant.
        r->addWidget(new QVIconButton(QVIconId::deleteOutline, {}, {}, QVButtonSize::medium, variant));
        r->addWidget(caption(QStringLiteral("(last: no action)")));
        r->addStretch();
    }
    column->addWidget(heading(QStringLiteral("Icon font")));
    auto* glyphs = new QGridLayout;
    int i = 0;
    for (const QVIconGlyph& g : QVIcons::table()) {
        auto* icon = new QVIcon(g.id, QVIconSize::medium, colors.textSecondaryColor());
        icon->setToolTip(QString::fromLatin1(g.name));
        // Lays the icons out 24 to a row, filling from the left: number 30 lands in row 1, column
        // 6, counting from zero. The table decides how many rows there are, so new icons appear
        // without a change here.
        glyphs->addWidget(icon, i / 24, i % 24);
        ++i;
    }
    column->addLayout(glyphs);
    column->addStretch();
    return page;
});

QV_SCREENSHOT("qv_cards", [](const ShotContext&) -> QWidget* {
    auto [page, column] = gallery();
    column->addWidget(heading(QStringLiteral("QVCard")));
    // Builds one sample card. The text names the case being shown, while the variant, the selected
    // flag and the tap handler are set separately, so a caption must be kept in step with its
    // arguments by hand.
    auto card = [](const QString& text, QVCardVariant variant, bool selected, bool tappable) {
        auto* body = new QWidget;
        auto* l = new QVBoxLayout(body);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new QVProtocolIcon(QStringLiteral("sftp")));
        l->addWidget(new QVText(text, QVTypography::titleMedium(),
                                [](const QVColorsExtension& c) { return c.textPrimaryColor(); }));
        l->addWidget(new QVText(QStringLiteral("deploy@203.0.113.7:22"), QVTypography::bodySmall(),
                                [](const QVColorsExtension& c) { return c.textSecondaryColor(); }));
        // An empty handler makes a card that cannot be tapped. The explicit std::function is
        // needed because a lambda and nullptr have no common type for the conditional.
        auto* w = new QVCard(body, variant, QMargins(16, 16, 16, 16),
                             tappable ? std::function<void()>(noop) : nullptr, selected);
        // The same width for each card, so differences in border, shadow and fill are not hidden
        // by differences in size.
        w->setFixedWidth(200);
        return w;
    };
    auto* r = row(column, 16);
    r->addWidget(card(QStringLiteral("outlined"), QVCardVariant::outlined, false, false));
    r->addWidget(card(QStringLiteral("elevated"), QVCardVariant::elevated, false, false));
    r->addWidget(card(QStringLiteral("interactive"), QVCardVariant::interactive, false, false));
    r->addStretch();
    auto* r2 = row(column, 16);
    r2->addWidget(card(QStringLiteral("selected"), QVCardVariant::outlined, true, true));
    r2->addWidget(card(QStringLiteral("with tap"), QVCardVariant::outlined, false, true));
    r2->addStretch();
    column->addStretch();
    return page;
});

QV_SCREENSHOT("qv_fields", [](const ShotContext&) -> QWidget* {
    auto [page, column] = gallery();
    column->addWidget(heading(QStringLiteral("QVTextField / QVPasswordField")));
    // These options are used for two fields, this empty one and the focused one further down, so
    // the pair differs in focus alone.
    QVTextField::Options host;
    host.label = QStringLiteral("Host");
    host.hint = QStringLiteral("example.com");
    column->addWidget(new QVTextField(host));
    QVTextField::Options user;
    user.label = QStringLiteral("Username");
    user.prefixIcon = QVIconId::person;
    auto* userField = new QVTextField(user);
    userField->setText(QStringLiteral("deploy"));
    column->addWidget(userField);
    QVTextField::Options port;
    port.label = QStringLiteral("Port");
    // Refuses whatever it is given, so the port field shows its error without depending on its
    // content.
    port.validator = [](const QString&) {
        return std::optional<QString>(QStringLiteral("Please enter a port"));
    };
    auto* portField = new QVTextField(port);
    // Nobody types or submits in a picture, so validation is run by hand to bring up the message.
    portField->validate();
    column->addWidget(portField);
    auto* password = new QVPasswordField(QStringLiteral("Password"), QStringLiteral("Enter password"));
    password->setText(QStringLiteral("secret"));
    column->addWidget(password);
    auto* focused = new QVTextField(host);
    column->addWidget(caption(QStringLiteral("focused")));
    column->addWidget(focused);
    // The page is not shown yet. Qt remembers the request and gives the field focus when its
    // window becomes active. One widget in a window can hold focus, so a later setFocus() on this
    // page would take it away.
    focused->setFocus();

    column->addWidget(heading(QStringLiteral("Qt controls in the theme")));
    auto* r = row(column);
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(QStringLiteral("Plain line edit"));
    r->addWidget(edit);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("English"), QStringLiteral("Français")});
    r->addWidget(combo);
    auto* check = new QCheckBox(QStringLiteral("Show hidden files"));
    check->setChecked(true);
    r->addWidget(check);
    r->addWidget(new QCheckBox(QStringLiteral("Confirm delete")));
    auto* r2 = row(column);
    auto* filled = new QPushButton(QStringLiteral("Filled"));
    // The property picks the look: "filled" here, "text" further down, and the button without it
    // is the outlined one. It is set before the button is first shown, so the look is right from
    // the start.
    filled->setProperty("qvKind", QStringLiteral("filled"));
    r2->addWidget(filled);
    r2->addWidget(new QPushButton(QStringLiteral("Outlined")));
    auto* text = new QPushButton(QStringLiteral("Text"));
    text->setProperty("qvKind", QStringLiteral("text"));
    r2->addWidget(text);
    r2->addStretch();
    auto* list = new QListWidget;
    // Twelve lines do not fit in the fixed height of 120 pixels, which would leave 10 for each, so
    // the list has to scroll and its scroll bar can be seen. The names run from report-1.txt to
    // report-12.txt, and the second is the current one.
    for (int i = 0; i < 12; ++i)
        list->addItem(QStringLiteral("report-%1.txt").arg(i + 1));
    list->setCurrentRow(1);
    list->setFixedHeight(120);
    column->addWidget(list);
    column->addStretch();
    return page;
});

QV_SCREENSHOT("qv_progress", [](const ShotContext&) -> QWidget* {
    auto [page, column] = gallery();
    column->addWidget(heading(QStringLiteral("QVProgressBar (height 4) and QVTransferSpeed")));
    // The last three values lie outside the range from 0 to 1 or are not a number at all. Their
    // captions say how the bar should look, so a wrong limit can be spotted by reading the
    // picture.
    const std::tuple<double, QVProgressBarVariant, QString> bars[] = {
        {0.42, QVProgressBarVariant::normal, QStringLiteral("normal 0.42")},
        {1.0, QVProgressBarVariant::success, QStringLiteral("success 1.0")},
        {0.66, QVProgressBarVariant::warning, QStringLiteral("warning 0.66")},
        {0.25, QVProgressBarVariant::error, QStringLiteral("error 0.25")},
        {1.7, QVProgressBarVariant::normal, QStringLiteral("1.7 → full")},
        {-0.2, QVProgressBarVariant::normal, QStringLiteral("-0.2 → empty")},
        {std::nan(""), QVProgressBarVariant::normal, QStringLiteral("NaN → empty")}};
    for (const auto& [value, variant, name] : bars) {
        column->addWidget(caption(name));
        column->addWidget(new QVProgressBar(value, variant, 4));
    }
    column->addWidget(caption(QStringLiteral("height 12")));
    column->addWidget(new QVProgressBar(0.5, QVProgressBarVariant::normal, 12));
    auto* speeds = row(column, 24);
    // One speed for each size of unit: 512 bytes, 1.5 KiB, about 5.29 MiB (5'550'080 bytes) and 3
    // GiB. The last is 3'221'225'472, too large for a signed 32-bit number, hence the LL suffixes.
    // They also give the list the single type that the loop needs.
    for (qint64 bps : {512LL, 1536LL, 5LL * 1024 * 1024 + 300 * 1024, 3LL * 1024 * 1024 * 1024})
        speeds->addWidget(new QVTransferSpeed(bps));
    speeds->addStretch();
    column->addStretch();
    return page;
});

QV_SCREENSHOT("qv_empty_state", [](const ShotContext&) -> QWidget* {
    auto* page = new ShotPage;
    auto* l = new QVBoxLayout(page);
    // Added straight to the page and not through gallery(), so the empty state has the full height
    // to place itself in, as it would in an empty view.
    l->addWidget(
        new QVEmptyState(QVIconId::folderOpen, QStringLiteral("No servers yet"),
                         QStringLiteral("Add your first server to start browsing and transferring files."),
                         QStringLiteral("Add Server"), noop));
    return page;
});

// A window with an overlay host and something behind the barrier.
QWidget* kitDialogWindow(const ShotContext& c, const std::function<void(QWidget*)>& open)
{
    // Creates the window, its backdrop and the overlay host, and then calls the opener. That order
    // matters, as the dialogs look for the host when they are shown. The opener runs before this
    // function returns, so taking it by reference is enough.
    auto* window = new ShotPage;
    window->resize(c.size);
    auto* l = new QVBoxLayout(window);
    l->addWidget(new QVEmptyState(QVIconId::dns, QStringLiteral("Servers")));
    new OverlayHost(window);
    open(window);
    return window;
}

QV_SCREENSHOT("qv_confirm_dialog", [](const ShotContext& c) -> QWidget* {
    return kitDialogWindow(c, [](QWidget* w) {
        // The dialog is left open and its answer is not used. The long message shows how the text
        // wraps.
        QVConfirmDialog::show(
            w, QVIconId::deleteOutline,
            QStringLiteral("Forget the trusted identity of files.example.com? You will be asked "
                           "again on the next connection."),
            QStringLiteral("Forget host"), QStringLiteral("Forget"));
    });
});

QV_SCREENSHOT("qv_input_dialog", [](const ShotContext& c) -> QWidget* {
    return kitDialogWindow(c, [](QWidget* w) {
        QVInputDialog::Options o;
        o.title = QStringLiteral("Rename File");
        o.label = QStringLiteral("New name");
        o.hint = QStringLiteral("Enter a new name");
        o.confirmLabel = QStringLiteral("Rename");
        o.initialValue = QStringLiteral("report.txt");
        o.message = QStringLiteral("The file keeps its contents and permissions.");
        // Refuses every name, even the valid "report.txt" it starts with, so the message appears
        // whatever the initial value is.
        o.validator = [](const QString&) {
            return std::optional<QString>(QStringLiteral("Name contains / or \\"));
        };
        QVInputDialog::show(w, o);
        // Submit once so the validator's message shows under the field.
        if (auto* host = OverlayHost::of(w)) {
            if (QWidget* top = host->topContent()) {
                // Emitting the line edit's own signal acts like pressing Return, without a key
                // event or focus. It reaches the first line edit found in the topmost overlay, so
                // the dialog must already be open. If a lookup fails, the dialog is shown without
                // the message.
                if (auto* edit = top->findChild<QLineEdit*>())
                    Q_EMIT edit->returnPressed();
            }
        }
    });
});

QV_SCREENSHOT("qv_dialog_actions", [](const ShotContext& c) -> QWidget* {
    return kitDialogWindow(c, [](QWidget* w) {
        QVDialog::Options o;
        o.title = QStringLiteral("Replace existing file?");
        o.message = QStringLiteral("\"report.txt\" already exists in this folder.");
        o.icon = QVIconId::warningAmber;
        // Taken from the window the dialog opens on, so the icon has the warning colour of the
        // theme in use.
        o.iconColor = QVColorsExtension::of(w).warningColor();
        // Four actions with labels of different length, listed in the order they are handed over,
        // to show how the dialog arranges more than the usual two.
        o.actions = {
            new QVButton(QStringLiteral("Cancel"), QVButtonVariant::ghost, QVButtonSize::medium, noop),
            new QVButton(QStringLiteral("Skip"), QVButtonVariant::secondary, QVButtonSize::medium, noop),
            new QVButton(QStringLiteral("Replace all"), QVButtonVariant::secondary, QVButtonSize::medium,
                         noop),
            new QVButton(QStringLiteral("Replace"), QVButtonVariant::primary, QVButtonSize::medium, noop)};
        // The dialog is built by hand with the window as its parent, and open() then shows it in
        // the overlay host that kitDialogWindow() has just made.
        QVDialog::open(w, new QVDialog(o, w));
    });
});

// The browser-like frame with fixture servers.
QWidget* mainLayout(const ShotContext& c, bool collapsed)
{
    // Builds the frame from its parts, first the sidebar's header, sections and footer, then the
    // toolbar, the content and the transfers panel, and joins them in one QVMainLayout at the end.
    // The collapsed flag has to reach the header, the sections, their items and the sidebar alike,
    // or full-width parts would end up in a narrow sidebar.
    auto* window = new ShotPage;
    window->resize(c.size);
    auto* l = new QVBoxLayout(window);
    l->setContentsMargins(0, 0, 0, 0);

    auto* header = new QWidget;
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(16, 12, 16, 12);
    auto* logo = new QVIcon(QVIconId::cloudSyncOutlined, QVIconSize::medium,
                            QVColorsExtension(c.dark).accentColor(), QVIconVariant::filled);
    hl->addWidget(logo);
    // The collapsed header keeps the logo and drops the name along with the stretch that pushes
    // both to the left.
    if (!collapsed) {
        hl->addWidget(new QVText(QStringLiteral("Quorvanth"), QVTypography::headlineSmall(),
                                 [](const QVColorsExtension& x) { return x.textPrimaryColor(); }));
        hl->addStretch();
    }

    // Makes one sidebar entry from a few facts, with the same handlers for each. The collapsed
    // flag is captured, so the entries follow the sidebar's state.
    auto server = [collapsed](const QString& name, const QString& protocol, bool connected, bool selected,
                              bool favorite) {
        QVSidebarServerItem::Params p;
        p.name = name;
        p.protocol = protocol;
        p.onTap = noop;
        p.onEdit = noop;
        p.onDelete = noop;
        p.onDisconnect = noop;
        p.isConnected = connected;
        p.isSelected = selected;
        p.isFavorite = favorite;
        p.collapsed = collapsed;
        // Just a connected server has folders to show. The others leave the tree and its count at
        // their defaults.
        if (connected) {
            auto* tree = new QWidget;
            auto* tl = new QVBoxLayout(tree);
            tl->setContentsMargins(24, 0, 8, 4);
            for (const QString& folder :
                 {QStringLiteral("home"), QStringLiteral("var"), QStringLiteral("srv")})
                tl->addWidget(new QVSidebarItem(folder, QVIconId::folder, noop, false, false));
            p.folderTree = tree;
            // Written by hand, so it must match the three folders added in the loop above.
            p.folderCount = 3;
        }
        return new QVSidebarServerItem(p);
    };
    auto* add = new QVIconButton(QVIconId::add, noop, QStringLiteral("Add Server"), QVButtonSize::small,
                                 QVButtonVariant::ghost);
    // The names test the label as well as the look. The second holds markup, which a Qt label left
    // to guess its format would draw as bold text and not as typed. The third is too long for the
    // sidebar, so it shows what happens when a name runs out of room.
    auto* servers = new QVSidebarSection(
        QStringLiteral("Servers"), add,
        {server(QStringLiteral("Production web"), QStringLiteral("sftp"), true, true, true),
         server(QStringLiteral("Backup <b>NAS</b>"), QStringLiteral("ftps"), false, false, false),
         server(QStringLiteral("Legacy uploads with a very long name"), QStringLiteral("ftp"), false, false,
                true)},
        collapsed);
    // This section has no button beside its title, so null is passed where the servers section has
    // its Add button.
    auto* tools = new QVSidebarSection(
        QStringLiteral("Tools"), nullptr,
        {new QVSidebarItem(QStringLiteral("Transfers"), QVIconId::swapVert, noop, false, collapsed),
         new QVSidebarItem(QStringLiteral("Node.js"), QVIconId::nodejs, noop, false, collapsed)},
        collapsed);
    auto* footer = new QWidget;
    auto* fl = new QVBoxLayout(footer);
    fl->setContentsMargins(0, 8, 0, 8);
    fl->addWidget(new QVSidebarItem(QStringLiteral("Settings"), QVIconId::settings, noop, false, collapsed));
    fl->addWidget(
        new QVSidebarItem(QStringLiteral("Collapse"), QVIconId::chevronLeft, noop, false, collapsed));
    auto* sidebar = new QVSidebar(header, {servers, tools}, footer, collapsed, 240, 64);

    // The path has a doubled slash and one at the end. Cutting it at each slash would give empty
    // parts between var and www and after html, so the picture shows how the breadcrumb deals with
    // them.
    auto* breadcrumb = new QVBreadcrumb(QStringLiteral("/var//www/html/"), [](const QString&) {});
    auto* leading = new QVIconButton(QVIconId::arrowBack, noop, QStringLiteral("Back"), QVButtonSize::medium,
                                     QVButtonVariant::ghost);
    auto* trailing = new QWidget;
    auto* tr = new QHBoxLayout(trailing);
    tr->setContentsMargins(0, 0, 0, 0);
    tr->setSpacing(4);
    tr->addWidget(new QVIconButton(QVIconId::search, noop, QStringLiteral("Search"), QVButtonSize::medium,
                                   QVButtonVariant::ghost));
    tr->addWidget(new QVIconButton(QVIconId::refresh, noop, QStringLiteral("Refresh"), QVButtonSize::medium,
                                   QVButtonVariant::ghost));
    auto* upload =
        new QVButton(QStringLiteral("Upload"), QVButtonVariant::primary, QVButtonSize::small, noop);
    upload->setIcon(QVIconId::upload);
    tr->addWidget(upload);
    auto* toolbar = new QVToolbar(leading, {breadcrumb}, trailing);

    auto* content = new QVEmptyState(QVIconId::folderOpen, QStringLiteral("This folder is empty"),
                                     QStringLiteral("Drop files here to upload them."));
    auto* panel = new QWidget;
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(16, 12, 16, 12);
    pl->addWidget(new QVText(QStringLiteral("Transfers (200 px)"), QVTypography::titleSmall(),
                             [](const QVColorsExtension& x) { return x.textPrimaryColor(); }));
    auto* rowW = new QWidget;
    auto* rl = new QHBoxLayout(rowW);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(new QVText(QStringLiteral("backup-2024.tar.gz"), QVTypography::bodySmall(),
                             [](const QVColorsExtension& x) { return x.textPrimaryColor(); }));
    // The stretch factor gives the bar the width left over by the file name and the speed.
    rl->addWidget(new QVProgressBar(0.62, QVProgressBarVariant::normal, 4), 1);
    rl->addWidget(new QVTransferSpeed(3 * 1024 * 1024));
    pl->addWidget(rowW);
    pl->addStretch();
    // Takes over the parts built above. The 200 here is repeated in the panel's title, "Transfers
    // (200 px)", so change the two together.
    l->addWidget(new QVMainLayout(sidebar, toolbar, content, panel, true, 200));
    return window;
}

QV_SCREENSHOT("main_layout", [](const ShotContext& c) -> QWidget* { return mainLayout(c, false); });
QV_SCREENSHOT("main_layout_collapsed", [](const ShotContext& c) -> QWidget* { return mainLayout(c, true); });

QV_SCREENSHOT("sidebar_context_menu", [](const ShotContext&) -> QWidget* {
    auto [page, column] = gallery();
    // Goes round twice, since the menu depends on the connection: once for a connected server and
    // once for a disconnected one, each under its own caption.
    for (const bool connected : {true, false}) {
        QVSidebarServerItem::Params p;
        p.name = QStringLiteral("Production web");
        p.protocol = QStringLiteral("sftp");
        p.onEdit = noop;
        p.onDelete = noop;
        p.onDisconnect = noop;
        p.isConnected = connected;
        auto* item = new QVSidebarServerItem(p, page);
        // The item is needed for its menu alone. It is a child of the page but in no layout, so if
        // it were not hidden it would be drawn in the page's top left corner.
        item->hide();
        column->addWidget(caption(connected ? QStringLiteral("connected") : QStringLiteral("disconnected")));
        // The popup menu, shown in place so it can be photographed.
        QMenu* menu = item->createContextMenu();
        // A menu is a popup window of its own and would not be drawn inside the page. Taking it
        // off its parent and giving it plain widget flags turns it into an ordinary widget, which
        // the row can then adopt. It must also leave the hidden item, or it would stay hidden with
        // it.
        menu->setParent(nullptr);
        menu->setWindowFlags(Qt::Widget);
        // Holds the menu at its natural size, as the layout could otherwise stretch it.
        menu->setFixedSize(menu->sizeHint());
        auto* r = row(column);
        r->addWidget(menu);
        r->addStretch();
    }
    column->addStretch();
    return page;
});

QV_SCREENSHOT("snack_bar", [](const ShotContext& c) -> QWidget* {
    // The host is given a pointer to a source it does not own, so the source is static and stays
    // valid for as long as a window might use it.
    static SystemTimerSource timers;
    auto* window = new ShotPage;
    window->resize(c.size);
    auto* l = new QVBoxLayout(window);
    l->addWidget(new QVEmptyState(QVIconId::folderOpen, QStringLiteral("Snack bar")));
    auto* host = new SnackBarHost(window, &timers);
    // Sixty seconds is far longer than a picture takes, so the bar does not time out before it is
    // captured. The Undo label has a handler that does nothing, so the action is drawn.
    host->showSnackBar(SnackBar{QStringLiteral("Download started: report.txt"),
                                std::chrono::milliseconds(60000),
                                QStringLiteral("Undo"),
                                [] {},
                                {}});
    return window;
});

// Pointer-over looks: each widget is told the pointer entered it.
void hover(QWidget* w)
{
    // The event is sent directly, so the real pointer can be elsewhere. The same point serves as
    // local, window and screen position, which is enough for a widget that reacts to being entered
    // and ignores where. No leave event follows, so the hovered look stays.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(w, &enter);
}

QV_SCREENSHOT("qv_hover_states", [](const ShotContext&) -> QWidget* {
    auto [page, column] = gallery();
    column->addWidget(heading(QStringLiteral("Hovered")));
    auto* buttons = row(column);
    for (QVButtonVariant v : {QVButtonVariant::primary, QVButtonVariant::secondary, QVButtonVariant::ghost,
                              QVButtonVariant::danger}) {
        auto* b = new QVButton(QStringLiteral("Hovered"), v, QVButtonSize::medium, noop);
        buttons->addWidget(b);
        // Runs before the next button is made, so several widgets end up hovered at once, which a
        // real pointer could not do.
        hover(b);
    }
    auto* iconButton =
        new QVIconButton(QVIconId::refresh, noop, {}, QVButtonSize::medium, QVButtonVariant::ghost);
    buttons->addWidget(iconButton);
    hover(iconButton);
    buttons->addStretch();

    column->addWidget(
        caption(QStringLiteral("card with tap (hover fill) · interactive without tap (no fill) · "
                               "selected and hovered (selected look)")));
    auto* cards = row(column, 16);
    auto cardText = [](const QString& t) {
        return new QVText(t, QVTypography::bodyMedium(),
                          [](const QVColorsExtension& c) { return c.textPrimaryColor(); });
    };
    // Each case gives the variant, whether the card can be tapped and whether it is selected, in
    // the same order as the caption above. The middle one has no handler, and the last is both
    // hovered and selected, to show which look wins.
    const std::tuple<QVCardVariant, bool, bool> cardCases[] = {{QVCardVariant::outlined, true, false},
                                                               {QVCardVariant::interactive, false, false},
                                                               {QVCardVariant::outlined, true, true}};
    for (const auto& [variant, tappable, selected] : cardCases) {
        auto* card = new QVCard(cardText(QStringLiteral("Server card")), variant, QMargins(16, 16, 16, 16),
                                tappable ? std::function<void()>(noop) : nullptr, selected);
        card->setFixedWidth(180);
        cards->addWidget(card);
        hover(card);
    }
    cards->addStretch();

    column->addWidget(caption(QStringLiteral("sidebar item · breadcrumb item · text field")));
    auto* r = row(column, 16);
    auto* item = new QVSidebarItem(QStringLiteral("Transfers"), QVIconId::swapVert, noop, false, false);
    item->setFixedWidth(240);
    r->addWidget(item);
    hover(item);
    auto* crumb = new QVBreadcrumb(QStringLiteral("/home/user"), [](const QString&) {});
    crumb->setFixedWidth(220);
    r->addWidget(crumb);
    // Hovers the second text inside the breadcrumb, not the breadcrumb as a whole. at() needs a
    // valid index, so the path must produce at least two texts, and a change in how the breadcrumb
    // builds its children changes which one is lit.
    hover(crumb->findChildren<QVText*>().at(1));
    QVTextField::Options o;
    o.label = QStringLiteral("Host");
    o.hint = QStringLiteral("example.com");
    auto* field = new QVTextField(o);
    r->addWidget(field, 1);
    // The input box is an inner part of the field and is found by its class name, written with the
    // namespace. If that class is renamed, nothing fails to compile: the loop finds no match and
    // the field is pictured without its hover look.
    for (QWidget* box : field->findChildren<QWidget*>()) {
        if (box->inherits("quorvanth::QVInputBox"))
            hover(box);
    }

    column->addWidget(caption(QStringLiteral("call-to-action buttons")));
    // Uses the look meant for empty states, so this is the same button that a page without servers
    // would show.
    auto* cta = new QVPrimaryActionButton(QStringLiteral("Add Server"), noop,
                                          QVPrimaryActionButton::emptyStateLook());
    auto* ctaRow = row(column);
    ctaRow->addWidget(cta);
    ctaRow->addStretch();
    hover(cta);
    column->addStretch();
    return page;
});

QV_SCREENSHOT("welcome_hovered", [](const ShotContext& c) -> QWidget* {
    // Off before the screen is built, so the buttons jump straight to their hovered look and are
    // not caught at the start of a fade.
    QVMotion::setAnimationsEnabled(false);
    auto* screen = new WelcomeScreen(noop, noop);
    // The screen is returned without a page around it, so it is given the shot's size itself.
    screen->resize(c.size);
    hover(screen->getStartedButton());
    hover(screen->signInButton());
    return screen;
});

// The same screen without the two hover calls, so it can be laid beside welcome_hovered to see
// what hovering changes.
QV_SCREENSHOT("welcome", [](const ShotContext& c) -> QWidget* {
    QVMotion::setAnimationsEnabled(false);
    auto* screen = new WelcomeScreen(noop, noop);
    screen->resize(c.size);
    return screen;
});

} // namespace
