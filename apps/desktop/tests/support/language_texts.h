#pragma once

// What a page shows a reader, and which of the catalogue's English texts
// French words differently: a page switched to French may show none of them.

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_test_support.h"
#include "l10n/lookup_app_localizations.h"
#include "shared/widgets/qv_text.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QStringList>
#include <QWidget>

namespace quorvanth::testing {

// The English texts without arguments that French words differently.
inline QSet<QString> englishOnlyTexts()
{
    QHash<QString, QString> french;
    l10n_testing::forEachMessage(lookupAppLocalizations(QStringLiteral("fr")), QStringLiteral("x"), 1,
                                 [&](const l10n_testing::MessageCall& m) {
                                     if (m.arguments.isEmpty())
                                         french.insert(QString::fromLatin1(m.key), m.text);
                                 });
    QSet<QString> out;
    l10n_testing::forEachMessage(
        appLocalizationsEn(), QStringLiteral("x"), 1, [&](const l10n_testing::MessageCall& m) {
            const QString key = QString::fromLatin1(m.key);
            if (m.arguments.isEmpty() && french.contains(key) && french[key] != m.text)
                out.insert(m.text);
        });
    return out;
}

// Every text a user can read on the visible part of `page`: labels, button
// captions, tooltips and hints.
inline QStringList readableTexts(const QWidget* page)
{
    QStringList out;
    for (const QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page))
            continue;
        if (const auto* t = qobject_cast<const QVText*>(w))
            out << t->text();
        if (const auto* l = qobject_cast<const QLabel*>(w))
            out << l->text();
        if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            out << b->text();
        if (const auto* e = qobject_cast<const QLineEdit*>(w))
            out << e->placeholderText();
        out << w->toolTip();
    }
    out.removeAll(QString());
    return out;
}

} // namespace quorvanth::testing
