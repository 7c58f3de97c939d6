/*
 * Lists the accepted server identities and lets the user forget one or all of them after a
 * confirmation. The work centres on reload: it awaits m_params.load, stores the result in m_hosts
 * and calls apply, which chooses the page and makes the rows anew. The constructor starts the
 * first reload, and both forget methods, once confirmed, end in another. These coroutines may
 * resume after the screen has been destroyed, so each holds a QPointer and tests it after waiting,
 * before it touches a member.
 */
#include "features/servers/views/trusted_servers_screen.h"

#include "features/servers/widgets/wrapped_text.h"

#include "core/errors/exception_text.h"
#include "core/layout/circular_progress.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/language_follower.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_confirm_dialog.h"
#include "shared/widgets/qv_icon.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_scroll_area.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

class Divider : public QWidget
{
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The colour is looked up on each paint, so a changed theme shows at the next repaint.
        QPainter(this).fillRect(rect(), QVColorsExtension::of(this).borderColor());
    }
};

} // namespace

TrustedServersScreen::TrustedServersScreen(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params))
{
    // Filled in once, so that the forget methods can await confirm without testing it.
    if (!m_params.confirm) {
        m_params.confirm = [](QWidget* context, QVIconId icon, QString message, QString title) {
            return QVConfirmDialog::show(context, icon, std::move(message), std::move(title));
        };
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    setObjectName(QStringLiteral("trustedServersScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new QWidget;
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 16, 8);
    barRow->setSpacing(8);
    if (m_params.onBack) {
        auto* back = new QVIconButton(QVIconId::arrowBack, m_params.onBack, l10n.common_back());
        back->setObjectName(QStringLiteral("backButton"));
        followLanguageTip(back, &AppLocalizations::common_back);
        barRow->addWidget(back);
    }
    barRow->addWidget(followLanguage(new QVText(l10n.trust_settingsTitle(), QVTypography::titleLarge(),
                                                colorRole(&QVColorsExtension::textPrimaryColor)),
                                     &QVText::setText, &AppLocalizations::trust_settingsTitle),
                      1);
    root->addWidget(bar);

    m_error = new QVText(QString(), QVTypography::bodySmall(), colorRole(&QVColorsExtension::errorColor));
    m_error->setObjectName(QStringLiteral("trustedError"));
    wrappedText(m_error);
    m_error->setContentsMargins(16, 0, 16, 8);
    // A hidden widget takes no room in a layout, so the error line costs no space until showError
    // shows it.
    m_error->hide();
    root->addWidget(m_error);

    auto* body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new CircularProgress(32, 3), 0, Qt::AlignCenter);
    m_stack->addWidget(m_loading);

    m_empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(m_empty);
    auto* emptyText = new QVText(l10n.trust_settingsEmpty(), QVTypography::bodyMedium(),
                                 colorRole(&QVColorsExtension::textSecondaryColor));
    emptyText->setObjectName(QStringLiteral("emptyText"));
    followLanguage(emptyText, &QVText::setText, &AppLocalizations::trust_settingsEmpty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText, 0, Qt::AlignCenter);
    m_stack->addWidget(m_empty);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(followLanguage(new QVText(l10n.trust_settingsSubtitle(), QVTypography::bodySmall(),
                                                colorRole(&QVColorsExtension::textSecondaryColor)),
                                     &QVText::setText, &AppLocalizations::trust_settingsSubtitle),
                      1);
    auto* forgetAll = new QVButton(l10n.trust_forgetAll(), QVButtonVariant::ghost, QVButtonSize::small,
                                   [this] { forgetEverything(); });
    forgetAll->setObjectName(QStringLiteral("forgetAllButton"));
    followLanguage(forgetAll, &QVButton::setLabel, &AppLocalizations::trust_forgetAll);
    header->addWidget(forgetAll);
    column->addLayout(header);
    // The rows get a layout of their own, so that apply can empty it without touching the header
    // and its forget-all button.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    column->addLayout(m_rows);
    column->addStretch();
    m_listPage = qvScrollArea(content, body);
    m_stack->addWidget(m_listPage);
    root->addWidget(body, 1);

    m_stack->setCurrentWidget(m_loading);
    // Must come last: a QCoro task starts running at once, so load is called, and apply may even
    // run, before the constructor returns. The returned task is dropped; the coroutine goes on to
    // its end without it.
    reload();
}

// Rows already on view stay there while a load is running, since m_hosts is not cleared
// beforehand. Without a load function the list is empty and the empty page appears. A failed load
// ends here as a message and is not passed on to an awaiting caller.
QCoro::Task<void> TrustedServersScreen::reload()
{
    QPointer<TrustedServersScreen> self(this);
    try {
        // No co_await inside a conditional expression: GCC 12 destroys its
        // temporaries twice.
        QList<TrustedHost> hosts;
        if (m_params.load)
            hosts = co_await m_params.load();
        if (!self)
            co_return;
        m_hosts = std::move(hosts);
        apply();
    } catch (...) {
        if (!self)
            co_return;
        const QString message = exceptionText(std::current_exception());
        // True only while no list has been stored yet: an empty list then replaces nullopt, so
        // that the loading page gives way to the empty one. When a later load fails, the rows
        // already shown stay and just the message is added.
        if (!m_hosts) {
            m_hosts = QList<TrustedHost>{};
            apply();
        }
        showError(AppLocalizations::of(this).common_errorMessage(message));
    }
}

void TrustedServersScreen::showError(const QString& message)
{
    m_error->setText(message);
    m_error->show();
}

void TrustedServersScreen::apply()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Rows and dividers are deleted with their layout items before the page is chosen, so none are
    // left over when the new list is empty.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_hosts) {
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    if (m_hosts->isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_stack->setCurrentWidget(m_listPage);
    bool first = true;
    for (const TrustedHost& host : std::as_const(*m_hosts)) {
        // A divider goes before every row but the first: three hosts give two dividers.
        if (!first)
            m_rows->addWidget(new Divider);
        first = false;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("trustedRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 12, 4, 12);
        layout->setSpacing(12);
        const QColor secondary = QVColorsExtension::of(this).textSecondaryColor();
        // Any kind other than hostKey gets the lock icon.
        layout->addWidget(
            new QVIcon(host.kind == TrustKind::hostKey ? QVIconId::terminal : QVIconId::lockOutline,
                       QVIconSize::medium, secondary),
            0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QVText(host.host + QLatin1Char(':') + QString::number(host.port),
                                 QVTypography::titleSmall(), colorRole(&QVColorsExtension::textPrimaryColor));
        title->setObjectName(QStringLiteral("trustedTitle"));
        texts->addWidget(title);
        if (host.label && !host.label->isEmpty()) {
            QVTextStyle style = QVTypography::bodySmall();
            // style is a local copy, so the smaller size applies to this label alone.
            style.size = 11;
            auto* label = new QVText(*host.label, style, colorRole(&QVColorsExtension::textSecondaryColor));
            label->setObjectName(QStringLiteral("trustedLabel"));
            texts->addWidget(label);
        }
        auto* fingerprint = new QLabel(host.fingerprint);
        fingerprint->setObjectName(QStringLiteral("trustedFingerprint"));
        // Keeps QLabel from guessing that the text is markup; the flags below let the user select
        // and copy it.
        fingerprint->setTextFormat(Qt::PlainText);
        fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QVTextStyle mono = QVTypography::monoSmall();
        mono.size = 11;
        fingerprint->setFont(mono.font());
        // QLabel draws plain text in the palette's WindowText colour, so the colour is set on a
        // copy of the palette, which is then given back to the label.
        QPalette palette = fingerprint->palette();
        palette.setColor(QPalette::WindowText, QVColorsExtension::of(this).textPrimaryColor());
        fingerprint->setPalette(palette);
        fingerprint->setWordWrap(true);
        texts->addWidget(fingerprint);
        layout->addLayout(texts, 1);
        auto* remove = new QVIconButton(
            QVIconId::deleteOutline, [this, host] { forgetOne(host); }, l10n.trust_forget());
        remove->setObjectName(QStringLiteral("forgetButton"));
        followLanguageTip(remove, &AppLocalizations::trust_forget);
        layout->addWidget(remove, 0, Qt::AlignVCenter);
        m_rows->addWidget(row);
    }
}

// host is taken by value and so lives in the coroutine frame: the closing reload deletes the row
// whose button started this, together with the lambda and the host it holds. A declined
// confirmation ends the method before anything is changed.
QCoro::Task<void> TrustedServersScreen::forgetOne(TrustedHost host)
{
    QPointer<TrustedServersScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // l10n is used only up to this first wait; later messages look the localization up again.
    const bool confirmed = co_await m_params.confirm(
        this, QVIconId::deleteOutline,
        l10n.trust_forgetConfirm(host.host + QLatin1Char(':') + QString::number(host.port)),
        l10n.trust_forget());
    if (!self || !confirmed)
        co_return;
    try {
        if (m_params.forget)
            co_await m_params.forget(host.kind, host.host, host.port);
    } catch (...) {
        // An exception that arrives after the screen is gone is dropped, as there is nowhere left
        // to show it.
        if (self)
            showError(
                AppLocalizations::of(self).common_errorMessage(exceptionText(std::current_exception())));
    }
    // Stands outside the handler because C++ allows no co_await in a catch block. It runs after a
    // failure too, so the rows follow what load returns and not what was asked for.
    if (self)
        co_await self->reload();
}

// Takes the same course as forgetOne, with one call for all entries. Without a forgetAll function
// nothing is removed, but the list is still read again.
QCoro::Task<void> TrustedServersScreen::forgetEverything()
{
    QPointer<TrustedServersScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool confirmed = co_await m_params.confirm(this, QVIconId::deleteSweep,
                                                     l10n.trust_forgetAllConfirm(), l10n.trust_forgetAll());
    if (!self || !confirmed)
        co_return;
    try {
        if (m_params.forgetAll)
            co_await m_params.forgetAll();
    } catch (...) {
        if (self)
            showError(
                AppLocalizations::of(self).common_errorMessage(exceptionText(std::current_exception())));
    }
    if (self)
        co_await self->reload();
}

} // namespace quorvanth
