/*
 * Builds the touch parts of the console page: toolbar keys, an input line that labels the
 * on-screen keyboard's action key, and the bottom sheet of saved commands. The sheet is a widget
 * as large as the console's window that paints its panel at the bottom and closes itself on a
 * press elsewhere. Its rows come from the console's saved list and call back into the console by
 * list index. Deleting from a row makes the console's change signal rebuild the rows, which renews
 * those indices. The console is held through a QPointer, so the callbacks check it before use.
 */
#include "features/console/views/ssh_console_page_parts.h"

#include "core/layout/overlay_host.h"
#include "core/layout/touch_scroll.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_fonts.h"
#include "core/theme/qv_typography.h"
#include "features/console/views/ssh_console_dialog.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_tappable.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

const QColor kKeyText(0xCB, 0xD5, 0xE1);

// Shared by sizeHint() and paintEvent(), so a label is measured in the same font it is drawn with.
QFont keyFont()
{
    QFont font = QVFonts::font(QStringLiteral("JetBrainsMono"));
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

// A saved command's row in the sheet: a tap uses the command.
class SheetRow : public QVTappable
{
public:
    explicit SheetRow(std::function<void()> onTap) : QVTappable(std::move(onTap), OtherClicks::kept, nullptr)
    {
    }
};

} // namespace

QVariant CommandLine::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Only the action key is answered here; cursor, selection and surrounding text must still come
    // from QLineEdit or on-screen input stops working properly.
    if (query == Qt::ImEnterKeyType)
        return int(Qt::EnterKeySend);
    return QLineEdit::inputMethodQuery(query);
}

ConsoleKey::ConsoleKey(const QString& label, std::optional<QVIconId> icon, const QString& tooltip,
                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setText(label);
    setToolTip(tooltip);
    // Without this a tap on a key would take the focus from the input line, and text typed next
    // would no longer reach it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function throws, so a key built without an action simply does
        // nothing.
        if (action)
            action();
    });
}

QSize ConsoleKey::sizeHint() const
{
    if (m_icon)
        return {48, 48};
    // 12 pixels of padding on each side, never narrower than 48: a label 20 pixels wide gives 44
    // and so 48, one 40 pixels wide gives 64.
    return {std::max(48, QFontMetrics(keyFont()).horizontalAdvance(text()) + 24), 48};
}

void ConsoleKey::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The highlight is inset from the key's edges, so neighbouring keys stay visibly apart; on a
    // 48 by 48 key it covers 44 by 40. Pressed is stronger than hovered.
    if (isDown() || underMouse()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(2, 4, -2, -4), 8, 8);
        p.fillPath(shape, QColor(255, 255, 255, isDown() ? 46 : 20));
    }
    // An icon replaces the label on screen, although the label stays set as the button's text.
    if (m_icon) {
        QVIcons::paint(p, QRectF(rect()), *m_icon, 20, kKeyText);
        return;
    }
    p.setFont(keyFont());
    p.setPen(kKeyText);
    p.drawText(rect(), Qt::AlignCenter, text());
}

SavedCommandsSheet::SavedCommandsSheet(SshConsoleDialog* console) : m_console(console)
{
    setObjectName(QStringLiteral("sshSavedSheet"));
    const AppLocalizations& l10n = AppLocalizations::of(console);
    m_panel = new QWidget(this);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(16, 8, 8, 16);
    column->setSpacing(8);

    // The drag handle.
    auto* handle = new QWidget(m_panel);
    handle->setFixedSize(36, 4);
    handle->setAutoFillBackground(true);
    QPalette handlePalette = handle->palette();
    handlePalette.setColor(QPalette::Window, QVColorsExtension::of(console).borderColor());
    handle->setPalette(handlePalette);
    column->addWidget(handle, 0, Qt::AlignHCenter);

    auto* header = new QHBoxLayout;
    header->addWidget(new QVGlyph(
        QVIconId::bookmark, 20, [](const QVColorsExtension&) { return kConsoleBlue; }, m_panel));
    header->addSpacing(8);
    header->addWidget(new QVText(
                          l10n.ssh_savedCommands(), QVTypography::titleMedium(),
                          [](const QVColorsExtension& c) { return c.textPrimaryColor(); }, m_panel),
                      1);
    auto* closeButton = new QVIconButton(
        QVIconId::close, [this] { close(); }, l10n.common_close());
    closeButton->setObjectName(QStringLiteral("sshSavedSheetClose"));
    header->addWidget(closeButton);
    column->addLayout(header);

    auto* scroll = new QScrollArea(m_panel);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list follows the viewport's width, so long commands are elided in their rows; with the
    // horizontal bar off, a wider list would be cut off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    enableTouchScroll(scroll);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    // Queued: a row's delete button must not be deleted while it runs.
    connect(console, &SshConsoleDialog::savedCommandsChanged, this, &SavedCommandsSheet::rebuild,
            Qt::QueuedConnection);
    // The connection only reports later changes, so the first fill is made here, once m_rows
    // exists.
    rebuild();
}

// Completes when the host's show() does; without an overlay host it returns at once and creates no
// sheet.
QCoro::Task<void> SavedCommandsSheet::show(SshConsoleDialog* console)
{
    OverlayHost* host = OverlayHost::of(console);
    if (!host)
        co_return;
    co_await host->show(new SavedCommandsSheet(console));
}

void SavedCommandsSheet::close()
{
    if (OverlayHost* host = OverlayHost::of(this))
        host->close(this);
}

QSize SavedCommandsSheet::sizeHint() const
{
    // Fills its layer; the sheet itself is drawn at the bottom.
    const QWidget* w = m_console ? m_console->window() : nullptr;
    return w ? w->size() : QSize(390, 600);
}

QRect SavedCommandsSheet::panelRect() const
{
    // At most 60 % of the height, shrinking to a short list.
    const int wanted = m_panel->sizeHint().height() + 48 * std::max<int>(0, m_rows->count() - 1);
    // The row count leaves out the trailing stretch. With a panel hint of 150 and two rows, 150 +
    // 96 gives 246; in a sheet 800 high the cap is 480, so 246 stands. The cap also beats the 200
    // minimum: at a height of 300 the panel gets 180.
    const int h = std::min(int(height() * 0.6), std::max(wanted, 200));
    return QRect(0, height() - h, width(), h);
}

void SavedCommandsSheet::resizeEvent(QResizeEvent*)
{
    // The panel has no layout in the sheet, so its geometry must be set by hand whenever the
    // sheet's size changes.
    m_panel->setGeometry(panelRect());
}

void SavedCommandsSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QRectF r(panelRect());
    // The shape runs 16 pixels past the bottom edge, where it is clipped, so only the top corners
    // look round.
    shape.addRoundedRect(r.adjusted(0, 0, 0, 16), 16, 16);
    p.fillPath(shape, QVColorsExtension::of(this).pick(QVColors::cardSurface));
}

void SavedCommandsSheet::mousePressEvent(QMouseEvent* event)
{
    // Accepted even inside the panel, so a press never passes through the sheet to the widget that
    // holds it.
    event->accept();
    if (!panelRect().contains(event->position().toPoint()))
        close();
}

void SavedCommandsSheet::rebuild()
{
    // A layout item does not own its widget, so both are deleted. The stretch has no widget, and
    // deleting null does nothing.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_console)
        return;
    const AppLocalizations& l10n = AppLocalizations::of(m_console);
    const QList<SavedCommand>& saved = m_console->savedCommands();
    if (saved.isEmpty()) {
        auto* empty = new QVText(l10n.ssh_noSavedCommands(), QVTypography::bodyMedium(),
                                 [](const QVColorsExtension& c) { return c.textSecondaryColor(); });
        empty->setObjectName(QStringLiteral("sshSavedSheetEmpty"));
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        m_rows->addWidget(empty);
    }
    QPointer<SshConsoleDialog> console = m_console;
    for (int i = 0; i < saved.size(); ++i) {
        // The index is fixed when the row is built, so the rows must be rebuilt after each change
        // to the list. After close() the callback uses only its own guarded console pointer, not
        // the sheet.
        auto* row = new SheetRow([this, console, i] {
            close();
            if (console)
                console->useSavedCommand(i);
        });
        row->setObjectName(QStringLiteral("sshSavedSheetRow"));
        row->setMinimumHeight(56);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 4, 0, 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* label = new QVText(
            saved.at(i).label, QVTypography::bodyMedium(),
            [](const QVColorsExtension& c) { return c.textPrimaryColor(); }, row);
        label->setElide(true);
        auto* command = new QVText(
            saved.at(i).command, QVTypography::monoSmall(),
            [](const QVColorsExtension&) { return kConsoleBlue; }, row);
        command->setElide(true);
        texts->addWidget(label);
        texts->addWidget(command);
        layout->addLayout(texts, 1);
        auto* run = new QVIconButton(
            QVIconId::play,
            [this, console, i] {
                close();
                if (console)
                    console->runSavedCommand(i);
            },
            l10n.ssh_run());
        run->setObjectName(QStringLiteral("sshSavedSheetRun"));
        layout->addWidget(run);
        // Does not close the sheet; the console's signal brings the rows up to date once this
        // click has been handled.
        auto* remove = new QVIconButton(
            QVIconId::deleteOutline,
            [console, i] {
                if (console)
                    console->deleteSavedCommand(i);
            },
            l10n.common_delete());
        remove->setObjectName(QStringLiteral("sshSavedSheetDelete"));
        layout->addWidget(remove);
        m_rows->addWidget(row);
    }
    // Keeps a short list at the top, and is the one item panelRect() subtracts from the count, so
    // it must stay even when the list is empty.
    m_rows->addStretch(1);
    // Another row count means another panel height. Before the sheet is shown this is left to
    // resizeEvent(). The repaint is needed because the background is drawn from the same
    // rectangle.
    if (isVisible())
        m_panel->setGeometry(panelRect());
    update();
}

} // namespace quorvanth
