#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>

class QWidget;

namespace quorvanth {

// What an update check asked for from the settings answers. The updater
// builds it; the settings only report it, so they need nothing of the
// updater itself.
struct UpdateCheckOutcome
{
    enum class Kind
    {
        updateAvailable,
        upToDate,
        failed,
    };
    Kind kind = Kind::upToDate;
    QString version; // the offered version (updateAvailable)
    QString error;   // why the check failed (failed); for the log, never shown
    // Opens the updater's dialog for the offered version above `context`;
    // without it the settings name the version in a snack bar.
    std::function<QCoro::Task<void>(QWidget* context)> present;

    static UpdateCheckOutcome updateAvailable(QString version,
                                              std::function<QCoro::Task<void>(QWidget*)> present = {})
    {
        return {Kind::updateAvailable, std::move(version), {}, std::move(present)};
    }
    static UpdateCheckOutcome upToDate() { return {}; }
    static UpdateCheckOutcome failed(QString error) { return {Kind::failed, {}, std::move(error), {}}; }
};

// Runs one update check on request (not silent). When it joins a check that
// is already running, it answers that check's outcome: a failed silent check
// is a failure here too. The hook clears the updater's error state itself.
// Throwing counts as a failure.
using UpdateCheckHook = std::function<QCoro::Task<UpdateCheckOutcome>()>;

} // namespace quorvanth
