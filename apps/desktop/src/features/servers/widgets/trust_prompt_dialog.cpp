/*
 * Builds the dialog that presents a server identity, and turns the user's answer into a bool.
 * build() lays out the fingerprints, the details that have a value and the two buttons, with
 * wording, colours and emphasis chosen by whether the identity changed. show() places the result
 * on the window's overlay and waits for it to close. Accepting first runs the caller's store as a
 * coroutine, and the dialog answers true only after that completes. A busy flag shared by both
 * buttons keeps further presses out meanwhile.
 */
#include "features/servers/widgets/trust_prompt_dialog.h"

#include "features/servers/widgets/wrapped_text.h"

#include "core/errors/exception_text.h"
#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "core/utils/visible_text.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_selectable_text.h"
#include "shared/widgets/qv_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// An identity with nothing to compare uses neutral; a changed one shows a pair, previous for the
// expected fingerprint and danger for the presented one.
enum class FingerprintTone
{
    neutral,
    previous,
    danger
};

// Returns a function of the palette and not a fixed colour, so the text can pick its colour again
// when the theme changes.
QVText::ColorRole secondary()
{
    return [](const QVColorsExtension& c) { return c.textSecondaryColor(); };
}
QVText::ColorRole primary()
{
    return [](const QVColorsExtension& c) { return c.textPrimaryColor(); };
}
QVText::ColorRole errorRole()
{
    return [](const QVColorsExtension& c) { return c.errorColor(); };
}

// The style comes in by value, so the overrides touch only this copy.
QVTextStyle sized(QVTextStyle style, int size, int weight, qreal height)
{
    style.size = size;
    style.weight = weight;
    style.height = height;
    return style;
}

// The framed fingerprint: a 1-pixel border of the tone's colour, radius 6.
class FingerprintFrame : public QWidget
{
public:
    // Keeps the tone and not a colour; paintEvent() looks the colour up each time, so a repaint
    // after a theme change uses the new palette.
    FingerprintFrame(FingerprintTone tone, QWidget* parent) : QWidget(parent), m_tone(tone) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QVColorsExtension c = QVColorsExtension::of(this);
        QColor border;
        switch (m_tone) {
        case FingerprintTone::neutral:
            border = QVColors::withOpacity(c.accentColor(), 0.5);
            break;
        case FingerprintTone::previous:
            border = QVColors::withOpacity(c.textSecondaryColor(), 0.4);
            break;
        case FingerprintTone::danger:
            border = c.errorColor();
            break;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::NoBrush);
        // The 1-pixel pen is centred on the path. In a frame 100 wide the path runs from 0.5 to
        // 99.5, so the border covers 0 to 100 and is not cut at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    FingerprintTone m_tone;
};

// Stacks a label over the framed fingerprint and its copy button. The block has no parent yet: the
// layout it is added to takes it over. The context supplies the texts and later the place for the
// notice.
QWidget* fingerprintBlock(const QString& objectName, const QString& label, const QString& fingerprint,
                          FingerprintTone tone, QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* block = new QWidget;
    block->setObjectName(objectName);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new QVText(label, sized(QVTypography::labelSmall(), 11, 600, 1.45), secondary()));

    auto* frame = new FingerprintFrame(tone, block);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    // A long certificate hash has no spaces to break at: it wraps anywhere.
    auto* text = new QVSelectableText(fingerprint, sized(QVTypography::monoSmall(), 12, 400, 1.4),
                                      QTextOption::WrapAnywhere, primary(), frame);
    text->setObjectName(QStringLiteral("fingerprint"));
    row->addWidget(text, 1);
    // The press comes long after this function returns, when the context may be gone. The guarded
    // pointer is then null, and only the notice is skipped.
    QPointer<QWidget> anchor(context);
    auto* copy = new QVIconButton(
        QVIconId::contentCopy,
        [fingerprint, anchor] {
            // Copies the captured string, not the wrapped text on screen, and does so before
            // looking for a snack bar host, so copying works without one.
            QGuiApplication::clipboard()->setText(fingerprint);
            if (anchor) {
                if (SnackBarHost* bars = SnackBarHost::of(anchor)) {
                    SnackBar bar;
                    bar.message = AppLocalizations::of(anchor).trust_fingerprintCopied();
                    bar.duration = std::chrono::milliseconds(4000);
                    bars->showSnackBar(std::move(bar));
                }
            }
        },
        l10n.trust_copyFingerprint(), QVButtonSize::small);
    copy->setObjectName(QStringLiteral("copyFingerprint"));
    copy->setGlyphSize(16);
    row->addWidget(copy, 0, Qt::AlignTop);
    column->addWidget(frame);
    return block;
}

QWidget* detailRow(const QString& objectName, const QString& label, const QString& value)
{
    auto* row = new QWidget;
    row->setObjectName(objectName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* name = new QVText(label, sized(QVTypography::labelSmall(), 11, 600, 1.45), secondary());
    // Each row has its own layout, so a fixed label width is what lines the values up under each
    // other. A longer label wraps instead of pushing its value aside.
    name->setFixedWidth(90);
    wrappedText(name);
    layout->addWidget(name, 0, Qt::AlignTop);
    auto* text = new QVText(value, sized(QVTypography::bodySmall(), 12, 400, 1.3), primary());
    text->setObjectName(QStringLiteral("value"));
    wrappedText(text);
    layout->addWidget(text, 1, Qt::AlignTop);
    return row;
}

struct Titles
{
    QString title;
    QString body;
};

// Picks title and body by the kind of challenge and puts host and port into the body: host "files"
// with port 22 reads "files:22". A kind outside the enumeration gives two empty texts.
Titles titlesOf(const AppLocalizations& l10n, const TrustChallenge& challenge)
{
    const QString host = challenge.host + QLatin1Char(':') + QString::number(challenge.port);
    switch (challenge.kind) {
    case TrustChallengeKind::unknownHostKey:
        return {l10n.trust_unknownHostTitle(), l10n.trust_unknownHostBody(host)};
    case TrustChallengeKind::changedHostKey:
        return {l10n.trust_changedHostTitle(), l10n.trust_changedHostBody(host)};
    case TrustChallengeKind::untrustedCertificate:
        return {l10n.trust_untrustedCertTitle(), l10n.trust_untrustedCertBody(host)};
    case TrustChallengeKind::changedCertificate:
        return {l10n.trust_changedCertTitle(), l10n.trust_changedCertBody(host)};
    }
    return {};
}

} // namespace

// Returns the dialog without showing it. The challenge and the store are copied into the accept
// callback, so the caller's own need not outlive this call.
QVDialog* TrustPromptDialog::build(QWidget* context, const TrustChallenge& challenge, Store store)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const QVColorsExtension colors = QVColorsExtension::of(context);
    const bool changed = challenge.isChanged();
    const Titles titles = titlesOf(l10n, challenge);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* body = new QVText(titles.body, sized(QVTypography::bodyMedium(), 14, 400, 1.4), secondary());
    body->setObjectName(QStringLiteral("trustBody"));
    wrappedText(body);
    column->addWidget(body);
    column->addSpacing(16);
    // Only a changed identity has an earlier fingerprint to compare with. If the challenge carries
    // none, the frame is still shown, but empty.
    if (changed) {
        column->addWidget(
            fingerprintBlock(QStringLiteral("expectedFingerprint"), l10n.trust_expectedFingerprint(),
                             challenge.expected.value_or(QString()), FingerprintTone::previous, context));
        column->addSpacing(12);
    }
    column->addWidget(fingerprintBlock(
        QStringLiteral("presentedFingerprint"),
        changed ? l10n.trust_presentedFingerprint() : l10n.trust_fingerprint(), challenge.fingerprint,
        changed ? FingerprintTone::danger : FingerprintTone::neutral, context));
    // The table is used only within this function, so its values can be references. The gap is the
    // space above a row.
    const struct
    {
        const char* name;
        QString label;
        const std::optional<QString>& value;
        int gap;
    } details[] = {
        {"keyTypeRow", l10n.trust_keyType(), challenge.keyType, 12},
        {"subjectRow", l10n.trust_subject(), challenge.subject, 12},
        {"issuerRow", l10n.trust_issuer(), challenge.issuer, 8},
        {"reasonRow", l10n.trust_reason(), challenge.reason, 8},
    };
    for (const auto& detail : details) {
        // Missing and empty values are treated alike, and the gap is skipped with the row: if only
        // the issuer is set, 8 pixels and one row are added.
        if (!detail.value || detail.value->isEmpty())
            continue;
        column->addSpacing(detail.gap);
        // Server text: shown with its controls and direction marks visible.
        column->addWidget(detailRow(QLatin1String(detail.name), detail.label, visibleText(*detail.value)));
    }
    column->addSpacing(16);
    auto* hint = changed ? new QVText(l10n.trust_mismatchWarning(),
                                      sized(QVTypography::bodySmall(), 12, 600, 1.4), errorRole())
                         : new QVText(l10n.trust_compareHint(),
                                      sized(QVTypography::bodySmall(), 12, 400, 1.4), secondary());
    hint->setObjectName(QStringLiteral("trustHint"));
    wrappedText(hint);
    column->addWidget(hint);
    // Shown when storing the accepted identity failed.
    auto* failure = new QVText(QString(), sized(QVTypography::bodySmall(), 12, 400, 1.4), errorRole());
    failure->setObjectName(QStringLiteral("trustError"));
    wrappedText(failure);
    failure->hide();
    column->addSpacing(8);
    column->addWidget(failure);

    // An identity that has not changed gets the opposite emphasis: Cancel is ghost and accepting
    // is primary.
    auto* cancel =
        new QVButton(l10n.trust_cancel(), changed ? QVButtonVariant::primary : QVButtonVariant::ghost,
                     QVButtonSize::medium);
    cancel->setObjectName(QStringLiteral("trustCancel"));
    auto* accept =
        new QVButton(changed ? l10n.trust_acceptAnyway() : l10n.trust_accept(),
                     changed ? QVButtonVariant::secondary : QVButtonVariant::primary, QVButtonSize::medium);
    accept->setObjectName(QStringLiteral("trustAccept"));

    QVDialog::Options options;
    options.title = titles.title;
    options.content = content;
    options.actions = {cancel, accept};
    options.icon = changed ? QVIconId::shieldWarning : QVIconId::verifiedShield;
    options.iconColor = changed ? colors.errorColor() : colors.warningColor();
    options.width = 520;
    auto* dialog = new QVDialog(std::move(options), context);
    dialog->setObjectName(QStringLiteral("trustPromptDialog"));

    // The callbacks and the coroutine can outlast the dialog, so they hold a guarded pointer. The
    // flag is shared because all of them must see one value after this function has returned.
    QPointer<QVDialog> guard(dialog);
    auto busy = std::make_shared<bool>(false);
    // Ignored while storing runs; otherwise the dialog could answer false for an identity that is
    // then stored.
    cancel->setOnPressed([guard, busy] {
        if (guard && !*busy)
            guard->finish(false);
    });
    accept->setOnPressed([guard, busy, cancel, accept, failure, challenge, store] {
        if (!guard || *busy)
            return;
        *busy = true;
        accept->setLoading(true);
        cancel->setEnabled(false);
        failure->hide();
        // The lambda captures nothing and takes all it needs as parameters, because a coroutine
        // copies its parameters into its frame. Captures would live in the temporary lambda
        // object, which is gone once the first suspension returns here.
        [](QPointer<QVDialog> dialog, std::shared_ptr<bool> busy, QVButton* cancel, QVButton* accept,
           QVText* failure, TrustChallenge challenge, Store store) -> QCoro::Task<void> {
            std::exception_ptr error;
            try {
                // A missing store counts as a failed one: the throw reaches the handler below, and
                // the dialog does not answer true.
                if (!store)
                    throw std::logic_error("no identity store");
                co_await store(challenge);
            } catch (...) {
                // Kept for later, so that success and failure both pass the dialog check first.
                error = std::current_exception();
            }
            // The dialog may have gone during the wait. The buttons and the error text are plain
            // pointers to widgets inside it, so this test must come before they are used.
            if (!dialog)
                co_return;
            if (!error) {
                // The busy flag stays set here, so presses while the dialog closes do nothing.
                dialog->finish(true);
                co_return;
            }
            // The user keeps a way out: the error shows, Cancel answers false.
            *busy = false;
            // Undoes the steps taken before storing, so that both buttons work again and a retry
            // calls the store anew.
            accept->setLoading(false);
            cancel->setEnabled(true);
            failure->setText(AppLocalizations::of(dialog).trust_storeFailed(exceptionText(error)));
            failure->show();
        }(guard, busy, cancel, accept, failure, challenge, store);
    });
    return dialog;
}

// Without a context or an overlay host nothing can be shown, and the answer is false without the
// store being called. The challenge is taken by value so that it lives in the coroutine's frame.
QCoro::Task<bool> TrustPromptDialog::show(QWidget* context, TrustChallenge challenge, Store store)
{
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    if (!host)
        co_return false;
    QVDialog* dialog = build(context, challenge, std::move(store));
    OverlayHost::Options options;
    options.barrierDismissible = false;
    const QVariant result = co_await host->show(dialog, options);
    // A dialog closed without an answer gives an invalid value, which counts as false.
    co_return result.isValid() && result.toBool();
}

} // namespace quorvanth
