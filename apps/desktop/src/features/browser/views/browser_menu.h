#pragma once

#include "core/theme/qv_icons.h"
#include "features/browser/views/browser_view_parts.h"
#include "shared/widgets/qv_tappable.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidgetAction>

#include <functional>
#include <memory>
#include <optional>

// The rows of the browser's menus and how a choice is run after the menu
// has closed.

namespace quorvanth {

class AppLocalizations;
enum class BrowserContextAction;

// How an entry action is drawn, the same in the desktop menu and the compact
// sheet: Delete alone in the error colour.
struct EntryActionLook
{
    QVIconId icon;
    QString label;
    std::function<QColor(const QVColorsExtension&)> color;
};
EntryActionLook entryActionLook(BrowserContextAction action, const AppLocalizations& l10n);

// A 48-pixel row of the screen's menus: icon, label and an optional hint
// pushed to the right; hover fills it.
class MenuRow : public QVTappable
{
public:
    MenuRow(QVIconId icon, const QString& label, const QString& hint,
            std::function<QColor(const QVColorsExtension&)> color, std::function<void()> onChoose,
            QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};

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

// An empty menu in the browser's colours, deleted once closed.
QMenu* newMenu(QWidget* parent);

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

} // namespace quorvanth
