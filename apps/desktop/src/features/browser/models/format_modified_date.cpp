#include "features/browser/models/format_modified_date.h"

#include "core/utils/timestamp.h"
#include "l10n/app_localizations.h"

#include <QLocale>
#include <QRegularExpression>

namespace quorvanth {

namespace {

constexpr qint64 kMicrosPerDay = 86'400'000'000LL;

} // namespace

QString numericDatePattern(const QLocale& locale)
{
    QString pattern = locale.dateFormat(QLocale::ShortFormat);
    // The short form often has a two-digit year; a listing spans decades.
    if (!pattern.contains(QLatin1String("yyyy"))) {
        static const QRegularExpression years(QStringLiteral("y+"));
        pattern.replace(years, QStringLiteral("yyyy"));
    }
    return pattern;
}

QString formatModifiedDate(const AppLocalizations& l10n, const QLocale& locale, const Timestamp& modified,
                           qint64 nowMicros)
{
    // Integer division truncates toward zero, so up to a day ahead is "today".
    const qint64 days = (nowMicros - modified.microsecondsSinceEpoch()) / kMicrosPerDay;
    if (days == 0)
        return l10n.file_modifiedToday();
    if (days == 1)
        return l10n.file_modifiedYesterday();
    if (days > 1 && days < 7)
        return l10n.file_modifiedDaysAgo(days);
    return locale.toString(modified.toQDateTime().date(), numericDatePattern(locale));
}

} // namespace quorvanth
