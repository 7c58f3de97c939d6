#pragma once

class QApplication;

namespace quorvanth {

// The application's start-up sequence; returns the process exit code.
int runApplication(QApplication& app);

} // namespace quorvanth
