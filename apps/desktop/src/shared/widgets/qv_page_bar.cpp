#include "shared/widgets/qv_page_bar.h"

#include "core/layout/back_request.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/language_follower.h"
#include "shared/widgets/qv_icon_button.h"

#include <QHBoxLayout>
#include <QWidget>

namespace quorvanth {

QVPageBar qvPageBar(QWidget* parent, const QString& name, std::function<void()> onClose, int endMargin)
{
    QVPageBar page;
    page.bar = new QWidget(parent);
    page.bar->setObjectName(name + QStringLiteral("PageBar"));
    page.row = new QHBoxLayout(page.bar);
    page.row->setContentsMargins(4, 4, endMargin, 4);
    page.row->setSpacing(4);
    // Alt+Left and the mouse's back button leave the page as its button
    // does; Escape stays with the page, which may have answered it already.
    auto* back = new BackRequest(parent, BackRequest::Keys::notEscape);
    back->followVisibility(page.bar);
    QObject::connect(back, &BackRequest::requested, page.bar, [onClose] { onClose(); });
    page.close =
        new QVIconButton(QVIconId::close, std::move(onClose), AppLocalizations::of(parent).common_close(),
                         QVButtonSize::large, QVButtonVariant::ghost, page.bar);
    page.close->setObjectName(name + QStringLiteral("PageClose"));
    followLanguageTip(page.close, &AppLocalizations::common_close);
    page.row->addWidget(page.close);
    return page;
}

} // namespace quorvanth
