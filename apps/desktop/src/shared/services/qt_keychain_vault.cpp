/*
 * Reads and writes one text item in the system keyring through QtKeychain jobs, as coroutines.
 * Both read and write configure a job and hand it to runJob, which starts it and waits for its
 * answer or the time-out. The result comes back as a JobOutcome, from which they decide between a
 * normal return and throwing KeyVaultUnavailable.
 */
#include "shared/services/qt_keychain_vault.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <QCoro/QCoroFuture>

#include <qt6keychain/keychain.h>

#include <memory>

namespace quorvanth {
namespace {

struct JobOutcome
{
    // Starts as an error so that a wait ended by the timer, which sets only the text, still counts
    // as a failure.
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
    QString text;
};

// Waits for the job through a promise rather than the job's own signal: the
// job deletes itself when done, and a time-out must end the wait even when
// the Secret Service never answers.
QCoro::Task<JobOutcome> runJob(QKeychain::Job* job, std::chrono::milliseconds timeout)
{
    // Shared with the handlers because the job can outlive the wait: an answer after the time-out
    // still writes here, when this coroutine's frame may be gone.
    auto outcome = std::make_shared<JobOutcome>();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    auto finish = [promise]() {
        // Both the answer and the timer can get here; the second call does nothing.
        if (!promise->future().isFinished())
            promise->finish();
    };
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome, finish](QKeychain::Job* finished) {
        outcome->error = finished->error();
        outcome->errorText = finished->errorString();
        if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
            outcome->text = reader->textData();
        finish();
    });
    auto* timer = new QTimer(job);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [outcome, finish]() {
        outcome->errorText = QStringLiteral("the Secret Service did not answer in time");
        finish();
    });
    timer->start(timeout);
    job->setAutoDelete(true);
    job->start();
    co_await done;
    co_return *outcome;
}

[[noreturn]] void throwUnavailable(const JobOutcome& outcome)
{
    throw KeyVaultUnavailable(
        QStringLiteral("%1 (%2)").arg(outcome.errorText).arg(int(outcome.error)).toStdString());
}

} // namespace

const QString QtKeychainVault::kServiceName = QStringLiteral("app.quorvanth.desktop");

QtKeychainVault::QtKeychainVault(QString service, QString key, std::chrono::milliseconds timeout)
    : m_service(std::move(service)), m_key(std::move(key)), m_timeout(timeout)
{
}

QString QtKeychainVault::itemKey(bool storeBuild)
{
    return storeBuild ? QStringLiteral("quorvanth_store_key_v2_appstore")
                      : QStringLiteral("quorvanth_store_key_v2_direct");
}

QCoro::Task<std::optional<QString>> QtKeychainVault::read()
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(m_key);
    job->setInsecureFallback(false);
    const JobOutcome outcome = co_await runJob(job, m_timeout);
    if (outcome.error == QKeychain::NoError)
        co_return outcome.text;
    // Only a missing item gives nullopt. SecureFileStorage answers nullopt by writing a new key,
    // so a locked or silent keyring must throw instead, or its existing key could be replaced.
    if (outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    throwUnavailable(outcome);
}

QCoro::Task<void> QtKeychainVault::write(QString value)
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(m_key);
    job->setInsecureFallback(false);
    job->setTextData(value);
    const JobOutcome outcome = co_await runJob(job, m_timeout);
    if (outcome.error != QKeychain::NoError)
        throwUnavailable(outcome);
}

} // namespace quorvanth
