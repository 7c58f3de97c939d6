/*
 * Turns a captured exception into display text by rethrowing it, so that the catch clauses can
 * choose the wording by its type.
 */
#include "features/auth/services/auth_failure_text.h"

#include "core/errors/exception_text.h"
#include "core/errors/failure_text.h"
#include "features/auth/services/api_exception.h"
#include "shared/services/encryption_service.h"

namespace quorvanth {

QString authFailureText(std::exception_ptr error)
{
    // Rethrowing a null pointer is undefined behaviour, so it gives an empty string here.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.error();
    } catch (const EncryptionException& e) {
        return QStringLiteral("EncryptionException: ") + e.message();
    } catch (...) {
        return exceptionForm(exceptionText(std::current_exception()));
    }
}

} // namespace quorvanth
