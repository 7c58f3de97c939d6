#pragma once

#include <QString>

#include <exception>

namespace quorvanth {

// The text of a caught exception for states, messages and log lines: what a
// standard exception says, one fixed wording for anything else, "" for none.
QString exceptionText(std::exception_ptr error);

} // namespace quorvanth
