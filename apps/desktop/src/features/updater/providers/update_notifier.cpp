/*
 * Drives the updater's state from check to download to install, turning each outcome of the
 * service into a new UpdateState. Timers and callers meet in sharedCheck(), which starts one
 * runCheck() and lets later callers wait on the same future. Failures of the service are caught as
 * exception pointers and become state or result text. The object can be destroyed or disposed
 * while a coroutine waits, so each one tests its QPointer first and m_disposed second before
 * touching members again.
 */
#include "features/updater/providers/update_notifier.h"

#include "core/errors/exception_text.h"
#include "core/errors/failure_text.h"
#include "core/utils/clock.h"
#include "features/updater/services/update_error.h"
#include "features/updater/services/update_service_api.h"

#include <QPromise>

#include <QCoro/QCoroFuture>

namespace quorvanth {
namespace {

using namespace std::chrono_literals;

// Rethrows to sort the failure by type: an UpdateError already carries its finished text, while
// anything else is put into the common exception form.
QString updateFailureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const UpdateError& e) {
        return e.text();
    } catch (...) {
        return exceptionForm(exceptionText(std::current_exception()));
    }
}

// The error state a failed download or install leaves; the manual route is
// told by the failure's type.
UpdateState failedUpdateState(const UpdateState& from, const std::exception_ptr& failure)
{
    // ManualInstallRequired is itself an UpdateError, so the message alone would not set it apart;
    // a second rethrow looks for just that type. The empty catch-all is deliberate, as other
    // failures leave the flag false.
    bool manual = false;
    try {
        std::rethrow_exception(failure);
    } catch (const ManualInstallRequired&) {
        manual = true;
    } catch (...) {
    }
    return from.withStatus(UpdateStatus::error, updateFailureText(failure), manual);
}

} // namespace

UpdateNotifier::UpdateNotifier(std::shared_ptr<UpdateServiceApi> service, std::shared_ptr<TimerSource> timers,
                               std::function<UpdaterSettings()> settings, bool hasInAppUpdater)
    : m_service(std::move(service)), m_timers(std::move(timers)), m_settings(std::move(settings))
{
    // Without the in-app updater no automatic check is ever scheduled, but the public methods
    // still work when called.
    if (!hasInAppUpdater)
        return;
    // Both start now: the periodic check counts from start, not from the first check.
    m_startTimer = m_timers->singleShot(5s, [this] { onTimer(); });
    m_periodicTimer = m_timers->periodic(6h, [this] { onTimer(); });
}

UpdateNotifier::~UpdateNotifier()
{
    dispose();
}

// The flag is set before the timers go, and waiting coroutines read it when they resume. Calling
// this twice is harmless, which matters because the destructor calls it again.
void UpdateNotifier::dispose()
{
    m_disposed = true;
    m_startTimer.reset();
    m_periodicTimer.reset();
    m_upToDateTimer.reset();
}

void UpdateNotifier::onTimer()
{
    if (m_disposed || !m_settings().checkForUpdates)
        return;
    // The pointer is passed as a parameter, not captured: parameters live in the coroutine's
    // frame, while captures would die with the temporary lambda at the end of this statement.
    [](QPointer<UpdateNotifier> self) -> QCoro::Task<void> { co_await self->checkForUpdates(true); }(this);
}

QCoro::Task<std::optional<UpdateInfo>> UpdateNotifier::checkForUpdates(bool silent)
{
    const UpdateCheckResult result = co_await sharedCheck(silent);
    co_return result.updateInfo;
}

QCoro::Task<UpdateCheckResult> UpdateNotifier::checkOnRequest()
{
    return sharedCheck(false);
}

QCoro::Task<UpdateCheckResult> UpdateNotifier::sharedCheck(bool silent)
{
    // A new check would overwrite the running download's or install's status, so the known offer
    // is answered instead.
    if (state().status == UpdateStatus::downloading || state().status == UpdateStatus::installing)
        co_return UpdateCheckResult{UpdateCheckStatus::updateAvailable, state().updateInfo, {}};
    if (!m_inFlight) {
        auto promise = std::make_shared<QPromise<UpdateCheckResult>>();
        promise->start();
        // Copied before the work starts: the work can end at once and forget it.
        const QFuture<UpdateCheckResult> future = promise->future();
        m_inFlight = future;
        runCheck(silent, promise, ++m_checkGeneration);
        co_return co_await future;
    }
    // Copied because the running check resets m_inFlight when it ends, while this coroutine is
    // still waiting on the future.
    const QFuture<UpdateCheckResult> joined = *m_inFlight;
    co_return co_await joined;
}

// `silent` is the choice of the caller who started the check. A caller that joins later shares the
// result, but the state shown still follows the first one's choice. `generation` lets a run clear
// m_inFlight only while it is the latest.
QCoro::Task<void> UpdateNotifier::runCheck(bool silent, std::shared_ptr<QPromise<UpdateCheckResult>> promise,
                                           int generation)
{
    QPointer<UpdateNotifier> self(this);
    UpdateCheckResult result;
    setState(state().withStatus(UpdateStatus::checking));
    const QString channel = m_settings().updateChannel;
    std::exception_ptr failure;
    std::optional<UpdateInfo> answer;
    try {
        answer = co_await m_service->checkForUpdates(channel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Failure is kept apart from "nothing offered" here, even though a silent check shows idle
        // for both.
        result = {UpdateCheckStatus::failed, std::nullopt, updateFailureText(failure)};
    } else if (answer && answer->isOffered()) {
        result = {UpdateCheckStatus::updateAvailable, answer, {}};
    } else {
        result = {UpdateCheckStatus::upToDate, std::nullopt, {}};
    }
    if (self && !m_disposed) {
        if (generation == m_checkGeneration)
            m_inFlight.reset();
        switch (result.outcome) {
        case UpdateCheckStatus::updateAvailable: {
            UpdateState next = state().withStatus(UpdateStatus::available);
            next.updateInfo = result.updateInfo;
            setState(next);
            break;
        }
        case UpdateCheckStatus::upToDate:
            if (silent) {
                setState(state().withStatus(UpdateStatus::idle));
            } else {
                setState(state().withStatus(UpdateStatus::upToDate));
                // The "up to date" notice goes back to idle after 3 s, but only if nothing else
                // has changed the status meanwhile.
                m_upToDateTimer = m_timers->singleShot(3s, [this] {
                    if (!m_disposed && state().status == UpdateStatus::upToDate)
                        setState(state().withStatus(UpdateStatus::idle));
                });
            }
            break;
        case UpdateCheckStatus::failed:
            setState(silent ? state().withStatus(UpdateStatus::idle)
                            : state().withStatus(UpdateStatus::error, result.error));
            break;
        }
    } else if (self && generation == m_checkGeneration) {
        m_inFlight.reset();
    }
    // Reached even when the notifier is gone or disposed, since callers waiting on the future
    // would otherwise stay suspended. It comes after the state change, so they resume with the new
    // state in place.
    promise->addResult(result);
    promise->finish();
}

QCoro::Task<void> UpdateNotifier::downloadUpdate()
{
    if (!state().updateInfo || state().status == UpdateStatus::downloading)
        co_return;
    QPointer<UpdateNotifier> self(this);
    // A copy, because the state may be replaced while the download runs.
    const UpdateInfo info = *state().updateInfo;
    UpdateState next = state().withStatus(UpdateStatus::downloading);
    next.progress = UpdateProgress{0, 0};
    setState(next);
    // The sink may outlive the notifier, hence the QPointer. A report that arrives when the status
    // is no longer downloading cancels the transfer instead of bringing the old status back.
    UpdateServiceApi::ProgressSink sink = [self](const UpdateProgress& progress) {
        if (!self)
            return;
        if (self->m_disposed || self->state().status != UpdateStatus::downloading) {
            self->m_service->cancelDownload();
            return;
        }
        UpdateState moved = self->state().withStatus(UpdateStatus::downloading);
        moved.progress = progress;
        self->setState(moved);
    };
    std::exception_ptr failure;
    try {
        co_await m_service->downloadUpdate(info, sink);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_disposed)
        co_return;
    // A download the user abandoned leaves the state they chose.
    if (state().status != UpdateStatus::downloading)
        co_return;
    setState(failure ? failedUpdateState(state(), failure)
                     : state().withStatus(UpdateStatus::readyToInstall));
}

QCoro::Task<void> UpdateNotifier::installUpdate()
{
    if (!state().updateInfo || state().status != UpdateStatus::readyToInstall)
        co_return;
    QPointer<UpdateNotifier> self(this);
    const UpdateInfo info = *state().updateInfo;
    setState(state().withStatus(UpdateStatus::installing));
    std::exception_ptr failure;
    try {
        co_await m_service->installUpdate(info);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_disposed)
        co_return;
    // The status read here is still the notifier's current one, so the offer is kept either way; a
    // failure also records whether the user must finish by hand.
    setState(failure ? failedUpdateState(state(), failure) : state().withStatus(UpdateStatus::idle));
}

void UpdateNotifier::dismissUpdate()
{
    // Read before the state changes, which would hide it. Idle is set before the cancel so that
    // downloadUpdate(), on resuming with the cancelled transfer, finds another status and does not
    // report an error.
    const bool downloading = state().status == UpdateStatus::downloading;
    setState(state().withStatus(UpdateStatus::idle));
    if (downloading)
        m_service->cancelDownload();
}

void UpdateNotifier::clearError()
{
    setState(state().withStatus(UpdateStatus::idle));
}

} // namespace quorvanth
