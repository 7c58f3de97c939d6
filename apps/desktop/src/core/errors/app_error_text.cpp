/*
 * Unpacks an AppError into the code, subject and server text from which failureText chooses the
 * sentence.
 */
#include "core/errors/app_error_text.h"

#include "core/errors/app_error.h"
#include "core/errors/failure_text.h"

namespace quorvanth {

QString appErrorText(const AppLocalizations& texts, const AppError& error)
{
    return failureText(texts, error.code(), error.subject(), error.serverText());
}

} // namespace quorvanth
