#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace quorvanth {

enum class LogLevel { debug, info, warning, error };

// The shared leveled logger. Its default filter lets messages through only in
// a debug build, so a release build writes nothing through it.
class Logger
{
public:
    struct Record
    {
        LogLevel level;
        QString message;
        QString error; // the error's text, empty when none was given
    };
    using Printer = std::function<void(const Record&)>;
    using Filter = std::function<bool(const Record&)>;

    Logger();
    Logger(Filter filter, Printer printer);

    void debug(const QString& message, const std::exception* error = nullptr) const;
    void info(const QString& message, const std::exception* error = nullptr) const;
    void warning(const QString& message, const std::exception* error = nullptr) const;
    void error(const QString& message, const std::exception* error = nullptr) const;
    void log(LogLevel level, const QString& message, const QString& errorText = {}) const;
    // Whether a message of that level would be written, so hot paths can
    // skip building it.
    bool isEnabled(LogLevel level) const;

    static bool defaultFilter(const Record& record);
    // Writes a record as a framed block of lines to stderr.
    static void framedPrinter(const Record& record);
    static QString levelName(LogLevel level);

private:
    Filter m_filter;
    Printer m_printer;
};

} // namespace quorvanth
