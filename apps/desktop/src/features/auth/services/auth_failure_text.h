#pragma once

#include <QString>

#include <exception>

namespace quorvanth {

// The text a failed account flow shows: an ApiException's message alone,
// "EncryptionException: <message>", or "Exception: <message>" for anything
// else.
QString authFailureText(std::exception_ptr error);

} // namespace quorvanth
