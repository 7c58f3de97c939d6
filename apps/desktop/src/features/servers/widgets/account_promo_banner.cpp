/*
 * Builds a tinted box that offers signing in or creating an account: an icon beside a title and a
 * description, with two buttons below. All the work is done in the constructor, and the two
 * callbacks go straight into the buttons. Each text is first set from the current localization and
 * then handed to followLanguage with its setter and its lookup.
 */
#include "features/servers/widgets/account_promo_banner.h"

#include "features/servers/widgets/wrapped_text.h"

#include "core/theme/qv_typography.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/language_follower.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_icon.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorvanth {

AccountPromoBanner::AccountPromoBanner(std::function<void()> onSignIn, std::function<void()> onCreateAccount,
                                       QWidget* parent)
    : TintedBox(parent)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // A lambda and not a fixed colour, so the accent is looked up anew on each call.
    tint = [this] { return QVColorsExtension::of(this).accentColor(); };
    setObjectName(QStringLiteral("accountBanner"));
    auto* boxColumn = new QVBoxLayout(this);
    boxColumn->setContentsMargins(16, 16, 16, 16);
    boxColumn->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new QVIcon(QVIconId::cloudSyncOutlined, QVIconSize::medium,
                               QVColorsExtension::of(this).accentColor(), QVIconVariant::tinted),
                    0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(followLanguage(new QVText(l10n.addServer_syncPromo(), QVTypography::titleSmall(),
                                               colorRole(&QVColorsExtension::textPrimaryColor)),
                                    &QVText::setText, &AppLocalizations::addServer_syncPromo));
    auto* description = new QVText(l10n.addServer_syncPromoDescription(), QVTypography::bodySmall(),
                                   colorRole(&QVColorsExtension::textSecondaryColor));
    wrappedText(description);
    followLanguage(description, &QVText::setText, &AppLocalizations::addServer_syncPromoDescription);
    texts->addWidget(description);
    head->addLayout(texts, 1);
    // The widgets in head have no parent until now; joining boxColumn, which is installed on this
    // box, gives them one.
    boxColumn->addLayout(head);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Takes the free width and pushes both buttons to the end of the row.
    buttons->addStretch();
    // onSignIn is moved into the button, as onCreateAccount is below, so neither may be used
    // afterwards.
    auto* signIn = new QVButton(l10n.auth_login_signIn(), QVButtonVariant::secondary, QVButtonSize::small,
                                std::move(onSignIn));
    signIn->setObjectName(QStringLiteral("signInButton"));
    followLanguage(signIn, &QVButton::setLabel, &AppLocalizations::auth_login_signIn);
    auto* create = new QVButton(l10n.auth_register_createAccount(), QVButtonVariant::primary,
                                QVButtonSize::small, std::move(onCreateAccount));
    create->setObjectName(QStringLiteral("createAccountButton"));
    followLanguage(create, &QVButton::setLabel, &AppLocalizations::auth_register_createAccount);
    // The order on screen is set here and not by the order of creation: creating an account comes
    // before signing in.
    buttons->addWidget(create);
    buttons->addWidget(signIn);
    boxColumn->addLayout(buttons);
}

} // namespace quorvanth
