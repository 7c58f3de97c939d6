// Engine log lines go to the host's sink when it registered one, else the
// warnings and errors go to stderr. Never pass a secret.
#pragma once

#include <string_view>

#include <pelarim/pelarim.h>

namespace pelarim::log {

enum class Level { Debug = 0, Info = 1, Warning = 2, Error = 3 };

void setSink(qvlink_log_fn sink);
void write(Level level, std::string_view message);

inline void debug(std::string_view m) { write(Level::Debug, m); }
inline void info(std::string_view m) { write(Level::Info, m); }
inline void warning(std::string_view m) { write(Level::Warning, m); }
inline void error(std::string_view m) { write(Level::Error, m); }

}  // namespace pelarim::log
