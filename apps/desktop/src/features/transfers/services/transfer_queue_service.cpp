#include "features/transfers/services/transfer_queue_service.h"

#include <algorithm>

namespace quorvanth {

struct TransferQueueService::State
{
    TransferQueueDependencies deps;
    int maxConcurrent = 3;
    bool autoRetry = true;
    int maxRetryAttempts = 3;
    bool showNotifications = true;
    std::optional<QString> locale;
    bool disposed = false;
};

TransferQueueService::TransferQueueService(TransferQueueDependencies dependencies, int, QObject* parent)
    : QObject(parent), d(std::make_unique<State>())
{
    d->deps = std::move(dependencies);
}

TransferQueueService::~TransferQueueService() = default;

void TransferQueueService::enqueue(const TransferModel&) {}
void TransferQueueService::pause(const QString&) {}
void TransferQueueService::resume(const QString&) {}
void TransferQueueService::cancel(const QString&) {}
void TransferQueueService::cancelAll() {}
void TransferQueueService::retry(const QString&) {}
void TransferQueueService::clearHistory(std::optional<QString>) {}
void TransferQueueService::removeFromHistory(const QString&) {}
QList<TransferModel> TransferQueueService::activeTransfers() const { return {}; }
QList<TransferModel> TransferQueueService::queuedTransfers() const { return {}; }
QList<TransferModel> TransferQueueService::pausedTransfers() const { return {}; }
QList<TransferModel> TransferQueueService::historyTransfers() const { return {}; }
int TransferQueueService::maxConcurrent() const { return d->maxConcurrent; }
void TransferQueueService::setMaxConcurrent(int value) { d->maxConcurrent = std::clamp(value, 1, 10); }
bool TransferQueueService::autoRetry() const { return d->autoRetry; }
void TransferQueueService::setAutoRetry(bool value) { d->autoRetry = value; }
int TransferQueueService::maxRetryAttempts() const { return d->maxRetryAttempts; }
void TransferQueueService::setMaxRetryAttempts(int value) { d->maxRetryAttempts = std::clamp(value, 0, 10); }
bool TransferQueueService::showNotifications() const { return d->showNotifications; }
void TransferQueueService::setShowNotifications(bool value) { d->showNotifications = value; }
std::optional<QString> TransferQueueService::locale() const { return d->locale; }
void TransferQueueService::setLocale(std::optional<QString> value) { d->locale = std::move(value); }
void TransferQueueService::dispose() { d->disposed = true; }
bool TransferQueueService::isDisposed() const { return d->disposed; }

} // namespace quorvanth
