#pragma once

#include "core/di/notifier.h"
#include "features/updater/models/update_state.h"

#include <QFuture>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace quorvanth {

class TimerHandle;
class TimerSource;
class UpdateServiceApi;

// The settings the updater follows, read each time they matter. Left as
// they are, they are those of a new installation: automatic checks on the
// stable channel.
struct UpdaterSettings
{
    bool checkForUpdates = true;
    QString updateChannel = QStringLiteral("stable");
};

// The updater's state for the whole application: the automatic checks (5 s
// after start and every 6 hours, while the setting is on), one shared check
// at a time, the download, the install, dismissing and clearing errors.
// No failure escapes it.
class UpdateNotifier : public StateNotifier<UpdateState>
{
    Q_OBJECT
public:
    UpdateNotifier(std::shared_ptr<UpdateServiceApi> service, std::shared_ptr<TimerSource> timers,
                   std::function<UpdaterSettings()> settings, bool hasInAppUpdater);
    ~UpdateNotifier() override;

    // The offered update, or nothing when none is offered or the check failed.
    QCoro::Task<std::optional<UpdateInfo>> checkForUpdates(bool silent = false);
    // The check the user asked for: joins a check already running (also a
    // silent one) and reports that check's own outcome, so a failed check is
    // never reported as "up to date". While downloading or installing it
    // answers the update already known.
    QCoro::Task<UpdateCheckResult> checkOnRequest();
    QCoro::Task<void> downloadUpdate();
    // Only from readyToInstall; on success the application quits.
    QCoro::Task<void> installUpdate();
    // Back to idle; a running download ends at once.
    void dismissUpdate();
    void clearError();
    // Stops the timers; later results change nothing.
    void dispose();

private:
    QCoro::Task<UpdateCheckResult> sharedCheck(bool silent);
    QCoro::Task<void> runCheck(bool silent, std::shared_ptr<QPromise<UpdateCheckResult>> promise,
                               int generation);
    void onTimer();

    std::shared_ptr<UpdateServiceApi> m_service;
    std::shared_ptr<TimerSource> m_timers;
    std::function<UpdaterSettings()> m_settings;
    std::unique_ptr<TimerHandle> m_startTimer;
    std::unique_ptr<TimerHandle> m_periodicTimer;
    std::unique_ptr<TimerHandle> m_upToDateTimer;
    std::optional<QFuture<UpdateCheckResult>> m_inFlight;
    int m_checkGeneration = 0;
    bool m_disposed = false;
};

} // namespace quorvanth
