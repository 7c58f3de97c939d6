// The transfers panel with a row in every status, and the transfers screen.

#include "screenshot_registry.h"

#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "features/transfers/views/transfers_screen.h"
#include "features/transfers/widgets/transfers_panel.h"

#include <QDateTime>
#include <QPainter>
#include <QVBoxLayout>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

// Stands in for the window around a transfers widget. It holds either a panel docked at the bottom
// with a fixed height or a whole screen that fills it, and paints the colours behind them.
class PanelBackdrop : public QWidget
{
public:
    // A positive childHeight docks the child: in a backdrop 600 high, a height of 200 puts it at y
    // 400, with the stretch taking the rest. The default of -1 adds no stretch and lets the child
    // fill the whole area.
    explicit PanelBackdrop(QWidget* child, int childHeight = -1)
    {
        QVMotion::setAnimationsEnabled(false);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        if (childHeight > 0) {
            // The panel docks at the bottom of the browser's content.
            l->addStretch(1);
            child->setFixedHeight(childHeight);
        }
        l->addWidget(child, childHeight > 0 ? 0 : 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QVColorsExtension colors = QVColorsExtension::of(this);
        QPainter p(this);
        // The background goes first, as the panel's surface and border are painted over it.
        p.fillRect(rect(), colors.pick(QVColors::background));
        // The panel's surface and its top border, as the browser's frame draws them.
        if (const QWidget* child = findChild<TransfersPanel*>()) {
            // The geometry is read on each paint, so the surface follows the panel when the window
            // is resized. The border takes the one row above the panel: for a panel at y 400 that
            // is row 399. Without a TransfersPanel below this widget, neither is drawn.
            p.fillRect(child->geometry(), colors.pick(QVColors::surface));
            p.fillRect(QRect(0, child->y() - 1, width(), 1), colors.borderColor());
        }
    }
};

// The direction comes last here because downloads are the usual case, but it is the third value of
// TransferItemData, which is filled by position. Keep the two orders in mind when adding a field.
TransferItemData item(const char* id, const char* name, TransferItemStatus status, qint64 total, qint64 done,
                      qint64 speed = 0, std::optional<QString> error = std::nullopt,
                      TransferDirection direction = TransferDirection::download)
{
    return TransferItemData{
        QString::fromLatin1(id), QString::fromUtf8(name), direction, status, total, done, speed,
        std::move(error)};
}

// The callbacks do nothing, as no one clicks in a shot. flush() comes last, after both the rows
// and the expanded state have been set.
TransfersPanel* panel(QList<TransferItemData> rows, bool expanded = true)
{
    TransfersPanel::Callbacks c;
    c.onToggleExpand = [] {};
    c.onClearCompleted = [] {};
    c.onTransferPause = c.onTransferResume = c.onTransferCancel = [](const QString&) {};
    auto* p = new TransfersPanel(std::move(c));
    p->setTransfers(std::move(rows));
    p->setExpanded(expanded);
    p->flush();
    return p;
}

// The sizes give each row a plain share of progress: the active one has 393 of 700 MiB, about 56
// percent, at 9 MiB per second; the paused one has 35 percent and the first failed one 25. One
// failed row carries an error text and the other none, so both forms can be seen.
QList<TransferItemData> everyTransferStatus()
{
    using S = TransferItemStatus;
    const auto up = TransferDirection::upload;
    return {
        item("1", "release-2026.03.tar.gz", S::active, 734003200, 412090368, 9437184),
        item("2", "assets/hero-background@2x.png", S::pending, 5242880, 0, 0, std::nullopt, up),
        item("3", "database-dump.sql", S::paused, 209715200, 73400320),
        item("4", "index.html", S::completed, 18432, 18432, 0, std::nullopt, up),
        item("5", "logs/access.log", S::failed, 1048576, 262144, 0,
             QStringLiteral("Permission denied: /var/log/nginx/access.log")),
        item("6", "notes.txt", S::failed, 2048, 0),
    };
}

// Sets the fields that the rows have in common. Retry count, completion time and error text keep
// their defaults, and the caller fills them in where a row needs them.
TransferModel model(const char* id, const char* server, const char* name, TransferStatus status, qint64 total,
                    qint64 done, qint64 speed = 0, TransferDirection direction = TransferDirection::download)
{
    TransferModel t;
    t.id = QString::fromLatin1(id);
    t.serverId = QString::fromLatin1(server);
    t.fileName = QString::fromUtf8(name);
    t.status = status;
    t.totalBytes = total;
    t.transferredBytes = done;
    t.speedBytesPerSecond = speed;
    t.direction = direction;
    return t;
}

TransfersScreen* transfersScreen(bool empty, bool historyOnly = false)
{
    using T = TransferStatus;
    const auto up = TransferDirection::upload;
    // The four lists are, in order, active, queued, paused and history. The source callbacks below
    // share ownership of the array, so it lives on after this function returns, for as long as one
    // of them exists.
    auto lists = std::make_shared<std::array<QList<TransferModel>, 4>>();
    if (!empty) {
        TransferModel retrying = model("r", "web", "backup-2026-03-14.tar.zst", T::queued, 1610612736, 0);
        // Two retries against the maximum of 3 given below: the transfer is queued again but has
        // not used up its attempts.
        retrying.retryCount = 2;
        TransferModel done = model("c", "web", "index.html", T::completed, 18432, 18432, 0, up);
        // Ten minutes before the real time, not a fixed moment, so the age of the row stays the
        // same whenever the shot is taken.
        done.completedAt =
            Timestamp::fromMillisecondsSinceEpoch(QDateTime::currentMSecsSinceEpoch() - 600000);
        TransferModel failed = model("f", "nas", "photos/2025/IMG_4412.HEIC", T::failed, 3145728, 1048576);
        failed.errorMessage = QStringLiteral("The connection to the server was lost.");
        (*lists)[0] = {
            model("a", "web", "release-2026.03.tar.gz", T::transferring, 734003200, 412090368, 9437184),
            model("b", "staging", "assets/app.bundle.js", T::connecting, 1887436, 0, 0, up)};
        (*lists)[1] = {model("q", "web", "assets/hero-background@2x.png", T::queued, 5242880, 0, 0, up),
                       retrying};
        (*lists)[2] = {model("p", "nas", "database-dump.sql", T::paused, 209715200, 73400320)};
        (*lists)[3] = {done, failed, model("x", "gone", "old-report.pdf", T::cancelled, 524288, 0)};
        // The lists are filled first and then the three live ones are emptied, which leaves the
        // finished transfers alone. When empty is set, historyOnly changes nothing.
        if (historyOnly)
            (*lists)[0] = (*lists)[1] = (*lists)[2] = {};
    }
    TransfersScreen::Params p;
    p.source.active = [lists] { return (*lists)[0]; };
    p.source.queued = [lists] { return (*lists)[1]; };
    p.source.paused = [lists] { return (*lists)[2]; };
    p.source.history = [lists] { return (*lists)[3]; };
    p.source.maxRetryAttempts = [] { return 3; };
    p.onBack = [] {};
    auto* s = new TransfersScreen(std::move(p));
    // "gone" is a deleted server: its transfer shows no server name.
    s->setServerNames({{"web", "Production web"}, {"staging", "Staging"}, {"nas", "Backups (NAS)"}});
    return s;
}

} // namespace

QV_SCREENSHOT("transfers_panel", [](const ShotContext&) -> QWidget* {
    return new PanelBackdrop(panel(everyTransferStatus()), 460);
});
// The same rows as in the shot above, in a panel of 200 pixels instead of 460.
QV_SCREENSHOT("transfers_panel_browser_height", [](const ShotContext&) -> QWidget* {
    return new PanelBackdrop(panel(everyTransferStatus()), 200);
});
QV_SCREENSHOT("transfers_panel_empty",
              [](const ShotContext&) -> QWidget* { return new PanelBackdrop(panel({}), 200); });
QV_SCREENSHOT("transfers_panel_collapsed", [](const ShotContext&) -> QWidget* {
    return new PanelBackdrop(panel(everyTransferStatus(), false), 200);
});
QV_SCREENSHOT("transfers_screen",
              [](const ShotContext&) -> QWidget* { return new PanelBackdrop(transfersScreen(false)); });
QV_COMPACT_SCREENSHOT("transfers_screen_compact", [](const ShotContext&) -> QWidget* {
    return new PanelBackdrop(transfersScreen(false, true));
});
QV_SCREENSHOT("transfers_screen_empty",
              [](const ShotContext&) -> QWidget* { return new PanelBackdrop(transfersScreen(true)); });
QV_SCREENSHOT("transfers_screen_history",
              [](const ShotContext&) -> QWidget* { return new PanelBackdrop(transfersScreen(false, true)); });
