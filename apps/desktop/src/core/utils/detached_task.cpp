/*
 * Logs a detached task's failure as one warning; noquote() keeps quotation marks off `what`.
 */
#include "core/utils/detached_task.h"

#include "core/errors/exception_text.h"

namespace quorvanth::detail {

void logDetachedFailure(const QLoggingCategory& category, const QString& what, std::exception_ptr error)
{
    qCWarning(category).noquote() << what << "failed:" << exceptionText(error);
}

} // namespace quorvanth::detail
