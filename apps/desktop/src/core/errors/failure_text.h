#pragma once

#include "core/errors/app_error.h"

#include <QString>

#include <exception>

namespace quorvanth {

class AppLocalizations;

// The one place where a failure becomes the user's text, in the language of
// `texts`. `subject` names what failed (a path or a host); without one the
// sentence speaks of "the file" or "the server". `detail` is the server's or
// the system's own text, shown only where no plain sentence fits. Never a raw
// code.
QString failureText(const AppLocalizations& texts, ErrorCode kind, const QString& subject,
                    const QString& detail);

// A caught failure: an AppError or an engine failure by its kind, anything
// else by its own text (exceptionText).
QString failureText(const AppLocalizations& texts, std::exception_ptr error);

// The catalogue the views show, for services that word a failure outside a
// view: English until a view has installed one.
const AppLocalizations& interfaceTexts();

// What an operation that needs a connected server raises when none (or
// another one) is connected: its text in the interface language.
AppError notConnectedFailure();

// Fixed forms: other parts (and people's scripts) read these by their exact
// wording, so each must stay as it is.

// "Exception: <text>": a failure that is not one of the app's own kinds, as
// the updater, the account screens and the process actions report it.
QString exceptionForm(const QString& text);
// "Error: <text>": the line a failed console run leaves.
QString consoleErrorLine(const QString& text);

} // namespace quorvanth
