/*
 * Chooses singular or plural by the exact count, so -1 is plural everywhere.
 */
#include "l10n/plural_rule.h"

namespace quorvanth {

bool takesSingularForm(QStringView localeName, qint64 count)
{
    if (count == 1)
        return true;
    return count == 0 && (localeName == u"fr" || localeName == u"pt");
}

} // namespace quorvanth
