#pragma once

#include <QString>
#include <QtGlobal>

class QLocale;

namespace quorvanth {

class AppLocalizations;
class Timestamp;

// The relative date of a listing entry: whole days from `modified` to
// `nowMicros`, truncated. 0 is "Today", 1 "Yesterday", 2 to 6 "<n> days
// ago"; a week or more, or a whole day or more in the future (a server clock
// ahead of ours), the date in the locale's short numeric form with the full
// year.
QString formatModifiedDate(const AppLocalizations& l10n, const QLocale& locale, const Timestamp& modified,
                           qint64 nowMicros);

// The locale's short numeric date pattern with a four-digit year ("M/d/yyyy",
// "dd/MM/yyyy", "yyyy/MM/dd").
QString numericDatePattern(const QLocale& locale);

} // namespace quorvanth
