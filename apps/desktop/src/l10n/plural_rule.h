#pragma once

#include <QStringView>
#include <QtGlobal>

namespace quorvanth {

// Whether `count` takes the singular form of a message that has a singular and a plural form, in the
// catalogue language `localeName`. 1 is singular everywhere; 0 is singular in French and Portuguese
// (CLDR's "pt" rule, which the Portuguese catalogue follows although its wording is European); every
// other count is plural, including CLDR's "many" of exact millions.
bool takesSingularForm(QStringView localeName, qint64 count);

} // namespace quorvanth
