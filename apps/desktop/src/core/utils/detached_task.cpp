#include "core/utils/detached_task.h"

#include <stdexcept>

namespace quorvanth::detail {

void logDetachedFailure(const QLoggingCategory& category, const QString& what, std::exception_ptr error)
{
    QString reason = QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
    }
    qCWarning(category).noquote() << what << "failed:" << reason;
}

} // namespace quorvanth::detail
