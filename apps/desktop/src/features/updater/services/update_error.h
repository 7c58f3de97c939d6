#pragma once

#include "core/errors/failure_text.h"

#include <QString>

#include <stdexcept>

namespace quorvanth {

// A failure of the updater. `text()` is what the notifier stores and the
// dialog shows: "Exception: <message>", "HttpException: <message>, uri =
// <address>", "FormatException: <message>" or, for the manual route,
// "MANUAL_INSTALL_REQUIRED" (told apart by the type, not by this text). The
// forms are fixed and must stay as they are.
class UpdateError : public std::runtime_error
{
public:
    explicit UpdateError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

    static UpdateError plain(const QString& message) { return UpdateError(exceptionForm(message)); }
    static UpdateError format(const QString& message)
    {
        return UpdateError(QStringLiteral("FormatException: ") + message);
    }
    static UpdateError http(const QString& message, const QString& uri)
    {
        return UpdateError(QStringLiteral("HttpException: ") + message + QStringLiteral(", uri = ") + uri);
    }

private:
    QString m_text;
};

// The in-place install was not possible; the user finishes it by hand.
class ManualInstallRequired : public UpdateError
{
public:
    ManualInstallRequired() : UpdateError(kText) {}
    static constexpr const char* kText = "MANUAL_INSTALL_REQUIRED";
};

} // namespace quorvanth
