/*
 * Draws the compact top bar from a description and rebuilds its whole row whenever that
 * description changes. apply() drops a description equal to the one shown; otherwise it stores it
 * and calls rebuild(), which retires the old row and fills a new one with the leading button, the
 * title and the listed actions. The callbacks are fixed at construction, so a new description
 * changes which buttons appear but not what they call. title() and button() look only at the
 * current row.
 */
#include "features/browser/views/compact/compact_app_bar_view.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "features/browser/views/browser_view_parts.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quorvanth {

namespace {

// The count over the transfers button: a pill in the accent colour; clicks
// go through to the button.
class TransfersBadge : public QWidget
{
public:
    // The badge is placed by hand, as it lies over the button and in no layout. Its width is the
    // text plus 8 pixels but at least 16: a text 6 wide gives 16, one 20 wide gives 28.
    TransfersBadge(const QString& text, QWidget* button) : QWidget(button), m_text(text)
    {
        setObjectName(QStringLiteral("compactTransfersBadge"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const QFontMetrics metrics(QVTypography::labelSmall().font());
        const int width = std::max(16, metrics.horizontalAdvance(text) + 8);
        // The size hint stands in for the button's width, because the button has not been laid out
        // yet when the badge is made. The badge ends at the hint's right edge.
        setGeometry(button->sizeHint().width() - width, 2, width, 16);
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QVColorsExtension::of(this).accentColor());
        // Half the height as radius makes the ends half circles, so at the minimum width of 16 the
        // pill is a full circle.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setPen(Qt::white);
        p.setFont(QVTypography::labelSmall().font());
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

} // namespace

// No row exists until the first apply(); title() and button() answer with an empty string and null
// until then.
CompactAppBarView::CompactAppBarView(Actions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("compactAppBar"));
    setFixedHeight(kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
}

void CompactAppBarView::apply(const CompactAppBar& bar)
{
    // The flag is needed besides the comparison: a first description equal to the default one
    // would otherwise be skipped and the bar would stay empty.
    if (m_built && bar == m_bar)
        return;
    m_bar = bar;
    m_built = true;
    rebuild();
}

QString CompactAppBarView::title() const
{
    return m_title ? m_title->text() : QString();
}

QAbstractButton* CompactAppBarView::button(const QString& objectName) const
{
    // The search starts at the current row and not at this widget, since a replaced row can remain
    // a child until its deferred deletion and holds buttons of the same names.
    return m_row ? m_row->findChild<QAbstractButton*>(objectName) : nullptr;
}

void CompactAppBarView::rebuild()
{
    using A = CompactAppBar::Action;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // The old row may hold the button whose press led here.
    if (m_row) {
        // The old row leaves the screen and the layout at once, so it never shares the bar with
        // the new one. Its deletion waits for the event loop, which lets a running press handler
        // return first.
        m_row->hide();
        layout()->removeWidget(m_row);
        m_row->deleteLater();
    }
    m_row = new QWidget(this);
    layout()->addWidget(m_row);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto iconButton = [this](const char* name, QVIconId icon, const std::function<void()>& action,
                             const QString& tooltip) {
        auto* button =
            new QVIconButton(icon, action, tooltip, QVButtonSize::large, QVButtonVariant::ghost, m_row);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    const bool multi = m_bar.kind == CompactAppBar::Kind::multiSelect;
    if (multi)
        row->addWidget(iconButton("compactClose", QVIconId::close, m_actions.close, l10n.common_close()));
    else
        row->addWidget(iconButton("compactBack", QVIconId::arrowBack, m_actions.back, QString()));
    // In multi-select the title carries the count as digits, so "3" is turned back into 3 for the
    // localized text. Otherwise an empty title falls back to the servers label.
    const QString title = multi ? l10n.browser_selectedCount(m_bar.title.toLongLong())
                                : (m_bar.title.isEmpty() ? l10n.browser_servers() : m_bar.title);
    m_title = new QVText(title, QVTypography::titleLarge(), primaryText, m_row);
    m_title->setObjectName(QStringLiteral("compactTitle"));
    m_title->setElide(true);
    // The title takes all spare width, which pushes the action buttons to the right edge and
    // elides a long name before they are squeezed.
    row->addWidget(m_title, 1);
    // Buttons appear in the order the description lists them; which ones are offered is decided
    // there and not checked again here.
    for (const A action : m_bar.actions) {
        switch (action) {
        case A::transfers: {
            auto* button = iconButton("compactTransfers", QVIconId::swapVert, m_actions.transfers,
                                      l10n.transfers_title());
            // The badge is a child of the button, so it moves with it and is deleted with it;
            // nothing else needs to keep track of it.
            if (!m_bar.badge.isEmpty())
                new TransfersBadge(m_bar.badge, button);
            row->addWidget(button);
            break;
        }
        case A::search:
            // The icon shows what a press will do: the crossed-out search while searching, the
            // plain one otherwise. The label's keyboard hint is cut off for this bar.
            row->addWidget(iconButton("compactSearchToggle",
                                      m_bar.searchOn ? QVIconId::searchOff : QVIconId::search,
                                      m_actions.toggleSearch, stripShortcutHint(l10n.browser_search())));
            break;
        case A::more: {
            auto* button = iconButton("compactMore", QVIconId::moreVert, {}, l10n.browser_moreActions());
            // The handler is set after creation because it needs the button itself as the menu's
            // anchor. The check matters because calling an empty function would throw.
            button->setOnPressed([this, button] {
                if (m_actions.more)
                    m_actions.more(button);
            });
            row->addWidget(button);
            break;
        }
        case A::selectAll:
            row->addWidget(iconButton("compactSelectAll", QVIconId::checkCircleOutline, m_actions.selectAll,
                                      l10n.browser_selectAll()));
            break;
        case A::downloadSelected:
            row->addWidget(iconButton("compactDownloadSelected", QVIconId::download,
                                      m_actions.downloadSelected, l10n.browser_downloadSelected()));
            break;
        case A::deleteSelected:
            row->addWidget(iconButton("compactDeleteSelected", QVIconId::deleteOutline,
                                      m_actions.deleteSelected, l10n.browser_deleteSelected()));
            break;
        }
    }
    // A widget created under a parent that is already visible starts hidden, so the new row has to
    // be shown explicitly.
    m_row->show();
}

void CompactAppBarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QVColorsExtension colors = QVColorsExtension::of(this);
    p.fillRect(rect(), colors.pick(QVColors::surface));
    // The line covers the bottom row of pixels, y = 55 at the fixed height of 56, and must come
    // after the background fill or it would be painted over.
    p.fillRect(QRect(0, height() - 1, width(), 1), colors.borderColor());
}

} // namespace quorvanth
