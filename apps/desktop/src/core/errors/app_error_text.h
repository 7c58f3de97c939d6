#pragma once

#include <QString>

namespace quorvanth {

class AppError;
class AppLocalizations;

// Why something failed, as one sentence for the user in the language of
// `texts`: by the error's code, naming its subject; the server's own text only
// where no plain sentence fits. Never a raw code.
QString appErrorText(const AppLocalizations& texts, const AppError& error);

} // namespace quorvanth
