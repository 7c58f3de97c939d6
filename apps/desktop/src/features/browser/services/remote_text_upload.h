#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace quorvanth {

class FileOperationsService;
class PrivateCacheDir;

// Saves `text` (UTF-8) as the remote file `remotePath`: writes a fresh
// private copy named after `name`, uploads it with the engine's safe upload
// and removes the copy, also when the upload fails (the failure goes on to
// the caller).
QCoro::Task<void> uploadText(std::shared_ptr<FileOperationsService> files,
                             std::shared_ptr<PrivateCacheDir> privateFiles, QString prefix, QString name,
                             QString remotePath, QString text);

} // namespace quorvanth
