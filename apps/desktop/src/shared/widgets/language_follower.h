#pragma once

#include "l10n/app_localizations.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

namespace quorvanth {

// Re-applies texts taken from the catalogue whenever a change of language
// reaches the widget it watches, for pages that cannot simply be built again
// (a form holding what the user typed, a dialog waiting on the server).
class LanguageFollower : public QObject
{
    Q_OBJECT
public:
    // `apply` runs on each LanguageChange that `widget` receives; the follower
    // lives as long as the widget.
    LanguageFollower(QWidget* widget, std::function<void()> apply);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_apply;
};

using CatalogueText = QString (AppLocalizations::*)() const;

// Keeps `widget`'s text in the current language: `set` is called with
// `text` of the catalogue now in use on every change of language.
template <class W, class Setter> W* followLanguage(W* widget, Setter set, CatalogueText text)
{
    new LanguageFollower(widget,
                         [widget, set, text] { (widget->*set)((AppLocalizations::of(widget).*text)()); });
    return widget;
}

// The same for a text that is not one message alone.
template <class W> W* followLanguage(W* widget, std::function<void(W*, const AppLocalizations&)> apply)
{
    new LanguageFollower(widget, [widget, apply] { apply(widget, AppLocalizations::of(widget)); });
    return widget;
}

// Builds a page again in a new language: `rebuild` runs once, after the change
// that reached `widget` is over (the choice in the language list that caused it
// may still be on the stack), however many events that change sent.
void rebuildOnLanguageChange(QWidget* widget, std::function<void()> rebuild);

// The tooltip of `widget` in the current language.
template <class W> W* followLanguageTip(W* widget, CatalogueText text)
{
    return followLanguage(widget, &QWidget::setToolTip, text);
}

} // namespace quorvanth
