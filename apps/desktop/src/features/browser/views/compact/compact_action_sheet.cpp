/*
 * Builds the bottom sheet for one file entry and turns the tapped row into an answer for the
 * caller. show() finds the overlay host, puts a new sheet on it and waits; a tapped row closes the
 * sheet through the same host with the action's number, and show() turns that number back into an
 * action. The sheet itself carries out none of the actions. Its rows are created once, in the
 * order of the list it is given.
 */
#include "features/browser/views/compact/compact_action_sheet.h"

#include "core/layout/overlay_host.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "features/browser/views/browser_menu.h"
#include "features/browser/widgets/qv_file_list_delegate.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_divider.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// The 40 × 4 pill at the top of a bottom sheet.
class DragHandle : public QWidget
{
public:
    // The pill is 4 pixels high and starts at 8, so a height of 20 leaves 8 pixels both above and
    // below it.
    explicit DragHandle(QWidget* parent) : QWidget(parent) { setFixedHeight(20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QVColorsExtension::of(this).borderColor());
        // Centres the pill at any width: a sheet 360 wide puts its left edge at 160. Dividing by
        // 2.0 keeps the half pixel at odd widths.
        p.drawRoundedRect(QRectF((width() - 40) / 2.0, 8, 40, 4), 2, 2);
    }
};

} // namespace

CompactActionSheet::CompactActionSheet(const QVFileItemData& entry,
                                       const QList<BrowserContextAction>& actions, QWidget* parent)
    : QWidget(parent), m_actions(actions)
{
    setObjectName(QStringLiteral("compactActionSheet"));
    setFocusPolicy(Qt::StrongFocus);
    const AppLocalizations& l10n = AppLocalizations::of(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    column->addWidget(new DragHandle(this));

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 4, 16, 12);
    headerRow->setSpacing(12);
    // The glyph asks for a function of the palette, so the type's colour is wrapped in one that
    // ignores its argument. It is captured by value because the entry is only a reference.
    const QColor typeColor = fileTypeColor(entry.type);
    headerRow->addWidget(new QVGlyph(
        fileTypeIcon(entry.type), 24, [typeColor](const QVColorsExtension&) { return typeColor; }, header));
    auto* name = new QVText(visibleFileName(entry.name), QVTypography::titleMedium(), primaryText, header);
    name->setObjectName(QStringLiteral("sheetTitle"));
    name->setElide(true);
    // The stretch gives the name all the width the icon leaves, and a longer name is elided within
    // it.
    headerRow->addWidget(name, 1);
    column->addWidget(header);
    column->addWidget(new QVDivider(this));

    for (const BrowserContextAction action : actions) {
        // Properties and Delete each stand after a divider.
        if (action == BrowserContextAction::properties || action == BrowserContextAction::remove)
            column->addWidget(new QVDivider(this));
        EntryActionLook look = entryActionLook(action, l10n);
        auto* tile = new MenuRow(
            look.icon, look.label, QString(), std::move(look.color),
            [this, action] {
                // The host is looked up at the press, and the action's number becomes the result
                // that show() is waiting for. Without a host the press does nothing.
                if (OverlayHost* host = OverlayHost::of(this))
                    host->close(this, int(action));
            },
            this);
        tile->setFixedHeight(52);
        m_rows.insert(int(action), tile);
        column->addWidget(tile);
    }
}

QWidget* CompactActionSheet::row(BrowserContextAction action) const
{
    return m_rows.value(int(action));
}

void CompactActionSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The rectangle reaches 12 pixels below the widget, as far as the corner radius, so the lower
    // rounded corners fall outside and are clipped away.
    QPainterPath shape;
    // Rounded top corners only: the bottom edge sits on the window's.
    shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 12), 12, 12);
    p.fillPath(shape, QVColorsExtension::of(this).pick(QVColors::surface));
}

// The entry and the list are taken by value because a coroutine outlives the call that started it;
// references could dangle by the time it resumes.
QCoro::Task<std::optional<BrowserContextAction>>
CompactActionSheet::show(QWidget* context, QVFileItemData entry, QList<BrowserContextAction> actions)
{
    OverlayHost* host = OverlayHost::of(context);
    if (!host)
        co_return std::nullopt;
    auto* sheet = new CompactActionSheet(entry, actions, context);
    OverlayHost::Options options;
    options.bottomSheet = true;
    const QVariant answer = co_await host->show(sheet, options);
    // Dismissal is told by an invalid answer and not by the number, since an action numbered 0 is
    // a valid choice.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return BrowserContextAction(answer.toInt());
}

} // namespace quorvanth
