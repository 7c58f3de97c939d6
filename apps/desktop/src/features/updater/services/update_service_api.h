#pragma once

#include "features/updater/models/update_info.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace quorvanth {

// What the notifier asks of the updater service; tests give a fake.
class UpdateServiceApi
{
public:
    using ProgressSink = std::function<void(const UpdateProgress&)>;
    virtual ~UpdateServiceApi() = default;
    virtual QCoro::Task<std::optional<UpdateInfo>> checkForUpdates(QString channel) = 0;
    virtual QCoro::Task<void> downloadUpdate(UpdateInfo info, ProgressSink onProgress) = 0;
    virtual void cancelDownload() = 0;
    virtual QCoro::Task<void> installUpdate(UpdateInfo info) = 0;
};

} // namespace quorvanth
