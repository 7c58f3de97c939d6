#include "shared/services/secure_file_storage.h"

#include "core/di/async_value.h"
#include "core/platform/platform_directories.h"
#include "core/platform/platform_info.h"
#include "core/utils/log_categories.h"
#include "shared/services/crypto_primitives.h"
#include "shared/services/key_vault.h"
#include "shared/services/keyring_activity.h"
#include "shared/services/qt_keychain_vault.h"
#include "shared/services/watched_key_vault.h"

#include <QDateTime>
#include <QFile>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvanth {
namespace {

const QByteArray kMagic = QByteArrayLiteral("QVS2");
constexpr int kMinBodySize = crypto::kAesGcmNonceSize + crypto::kAesGcmTagSize;
constexpr int kFrozenLimit = 3;

void log(const QString& message)
{
    qCWarning(qvStorage).noquote() << message;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes a file that only this user can read; O_EXCL when it must be new.
void writePrivateFile(const QString& path, const QByteArray& data, bool mustBeNew)
{
    const QByteArray native = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mustBeNew ? O_EXCL : O_TRUNC);
    const int fd = ::open(native.constData(), flags, 0600);
    if (fd < 0)
        throw SecureStorageError(
            QStringLiteral("could not create %1: %2").arg(path, errnoText(errno)).toStdString());
    qsizetype written = 0;
    int error = 0;
    if (::fchmod(fd, 0600) != 0)
        error = errno;
    while (error == 0 && written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        else
            written += n;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    if (error != 0)
        throw SecureStorageError(
            QStringLiteral("could not write %1: %2").arg(path, errnoText(error)).toStdString());
}

std::optional<QByteArray> readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The key bytes of a keyring item's text, when it holds exactly 32.
std::optional<QByteArray> decodeKey(const QString& text)
{
    const QByteArray latin1 = text.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(latin1, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto::kAesKeySize)
        return std::nullopt;
    return decoded.decoded;
}

QString textForm(const nlohmann::ordered_json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

} // namespace

const QString SecureFileStorage::kFileName = QStringLiteral(".quorvanth_secure_store");

// One place in the call-order queue: it waits for the operation before it and
// lets the next one go when it is destroyed, whatever the outcome.
class SecureFileStorage::Turn
{
public:
    explicit Turn(SecureFileStorage& storage) : previous(storage.m_tail)
    {
        m_done.start();
        storage.m_tail = m_done.future();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn()
    {
        if (m_done.future().isStarted() && !m_done.future().isFinished())
            m_done.finish();
    }
    QFuture<void> previous;

private:
    QPromise<void> m_done;
};

SecureFileStorage& SecureFileStorage::instance()
{
    // Never destroyed: operations may still be queued when the process ends.
    static auto* storage = new SecureFileStorage(
        QString(),
        std::make_shared<WatchedKeyVault>(
            std::make_shared<QtKeychainVault>(QtKeychainVault::kServiceName,
                                              QtKeychainVault::itemKey(PlatformInfo::isMacAppStoreBuild())),
            KeyringActivity::instance()));
    return *storage;
}

SecureFileStorage::SecureFileStorage(QString directory, std::shared_ptr<KeyVault> vault)
    : m_directory(std::move(directory)), m_vault(std::move(vault))
{
}

SecureFileStorage::~SecureFileStorage() = default;

QCoro::Task<std::optional<QString>> SecureFileStorage::read(QString key)
{
    Turn turn(*this);
    co_await turn.previous;
    co_await ensureInitialized();
    const auto it = m_map.constFind(key);
    if (it == m_map.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<QList<std::optional<QString>>> SecureFileStorage::readMany(QStringList keys)
{
    Turn turn(*this);
    co_await turn.previous;
    co_await ensureInitialized();
    QList<std::optional<QString>> values;
    values.reserve(keys.size());
    for (const QString& key : keys) {
        const auto it = m_map.constFind(key);
        values.append(it == m_map.constEnd() ? std::nullopt : std::optional<QString>(*it));
    }
    co_return values;
}

QCoro::Task<void> SecureFileStorage::write(QString key, QString value)
{
    Turn turn(*this);
    co_await turn.previous;
    co_await ensureInitialized();
    const QMap<QString, QString> before = m_map;
    m_map.insert(key, value);
    saveOrRestore(before);
}

QCoro::Task<void> SecureFileStorage::writeMany(QList<QPair<QString, QString>> entries)
{
    Turn turn(*this);
    co_await turn.previous;
    co_await ensureInitialized();
    if (entries.isEmpty())
        co_return;
    const QMap<QString, QString> before = m_map;
    for (const auto& [key, value] : entries)
        m_map.insert(key, value);
    saveOrRestore(before);
}

QCoro::Task<void> SecureFileStorage::remove(QString key)
{
    Turn turn(*this);
    co_await turn.previous;
    co_await ensureInitialized();
    const QMap<QString, QString> before = m_map;
    if (m_map.remove(key) > 0)
        saveOrRestore(before);
}

QCoro::Task<void> SecureFileStorage::purge(std::function<bool(const QString&)> matches)
{
    Turn turn(*this);
    co_await turn.previous;
    co_await ensureInitialized();
    const QMap<QString, QString> before = m_map;
    m_map.removeIf([&](const QMap<QString, QString>::iterator it) { return matches(it.key()); });
    if (m_map.size() == before.size())
        co_return;
    saveOrRestore(before);
    // The backup is the file as it was before this save, with the purged
    // entries; it becomes a copy of the new file instead.
    if (QFile::exists(m_file))
        keepBackup();
}

void SecureFileStorage::saveOrRestore(const QMap<QString, QString>& before)
{
    try {
        save();
    } catch (...) {
        // What could not be saved is not kept either: a later read must not
        // return it, nor a later save write it.
        m_map = before;
        throw;
    }
}

QCoro::Task<void> SecureFileStorage::ensureInitialized()
{
    if (!m_initialized) {
        m_initialized = true;
        try {
            co_await initialize();
        } catch (...) {
            m_initError = std::current_exception();
        }
    }
    if (m_initError)
        std::rethrow_exception(m_initError);
}

QCoro::Task<void> SecureFileStorage::initialize()
{
    QString directory = m_directory;
    try {
        if (directory.isEmpty())
            directory = PlatformDirectories::applicationSupportDirectory();
        else
            PlatformDirectories::ensurePrivateDirectory(directory);
    } catch (const std::exception& e) {
        throw SecureStorageError(e.what());
    }
    // The directory may have been made by someone else first (the boxes
    // share it); the key file's privacy should not rest on that.
    struct stat info
    {
    };
    const QByteArray nativeDirectory = QFile::encodeName(directory);
    if (::stat(nativeDirectory.constData(), &info) == 0 && info.st_uid == ::geteuid() &&
        (info.st_mode & 0077) != 0)
        ::chmod(nativeDirectory.constData(), 0700);
    m_file = directory + QLatin1Char('/') + kFileName;

    m_vaultKey = co_await loadOrCreateVaultKey();
    // Without the Secret Service the local key must exist to write anything;
    // with it, the local key is only needed to read an older store.
    loadLocalKey(!m_vaultKey.has_value());
    m_activeKey = m_vaultKey ? *m_vaultKey : m_localKey.value_or(QByteArray());

    if (loadCache() && m_vaultKey) {
        // The first save leaves the old file as the backup; the second puts
        // the new version there too, so no copy under the local key remains.
        if (trySave() && trySave())
            log(QStringLiteral("store moved to the keychain key"));
    }
}

QCoro::Task<std::optional<QByteArray>> SecureFileStorage::loadOrCreateVaultKey()
{
    try {
        const std::optional<QString> stored = co_await m_vault->read();
        if (!stored) {
            const QString created = QString::fromLatin1(crypto::randomBytes(crypto::kAesKeySize).toBase64());
            co_await m_vault->write(created);
            const std::optional<QString> readBack = co_await m_vault->read();
            if (readBack == created)
                co_return QByteArray::fromBase64(created.toLatin1());
            log(QStringLiteral("keychain did not keep the key"));
            co_return std::nullopt;
        }
        const std::optional<QByteArray> key = decodeKey(*stored);
        if (!key)
            log(QStringLiteral("keychain key malformed, ignored"));
        co_return key;
    } catch (const std::exception& e) {
        // Said once per start; the store then works with its local key file.
        log(QStringLiteral("keychain unavailable, store key kept in a local file: ") +
            QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

void SecureFileStorage::loadLocalKey(bool createWhenMissing)
{
    const QString path = m_file + QStringLiteral(".key");
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::lstat(native.constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            throw SecureStorageError(
                QStringLiteral("the store key file %1 is not a file of this user").arg(path).toStdString());
        if ((info.st_mode & 0077) != 0)
            ::chmod(native.constData(), 0600);
        const std::optional<QByteArray> key = readWholeFile(path);
        if (key && key->size() == crypto::kAesKeySize) {
            m_localKey = *key;
            return;
        }
        // A damaged key opens nothing; keep it for inspection and start over.
        const QString aside = path + QStringLiteral(".corrupt-%1").arg(QDateTime::currentMSecsSinceEpoch());
        if (std::rename(native.constData(), QFile::encodeName(aside).constData()) != 0)
            throw SecureStorageError(
                QStringLiteral("the store key file %1 is damaged").arg(path).toStdString());
        log(QStringLiteral("store key file damaged, moved aside"));
    }
    if (!createWhenMissing)
        return;
    const QByteArray key = crypto::randomBytes(crypto::kAesKeySize);
    writePrivateFile(path, key, true);
    m_localKey = key;
}

bool SecureFileStorage::loadCache()
{
    m_map.clear();
    m_loaded = true;
    const bool fileExists = QFile::exists(m_file);

    if (std::optional<Decrypted> main = tryDecrypt(m_file)) {
        clearFrozenCount();
        m_map = std::move(main->map);
        return main->legacy && m_vaultKey;
    }
    if (std::optional<Decrypted> backup = tryDecrypt(m_file + QStringLiteral(".bak"))) {
        log(QStringLiteral("main store unreadable, restored from backup"));
        m_map = std::move(backup->map);
        trySave();
        return backup->legacy && m_vaultKey;
    }
    if (fileExists && !m_vaultKey && hasV2Magic()) {
        m_keyUnavailable = true;
        const int count = bumpFrozenCount();
        if (count < kFrozenLimit) {
            log(QStringLiteral("keychain key unavailable, store left as is (%1/%2)")
                    .arg(count)
                    .arg(kFrozenLimit));
            m_frozen = true;
            return false;
        }
        log(QStringLiteral("keychain key still unavailable, store moved aside"));
        clearFrozenCount();
    }
    if (fileExists) {
        const QString aside = m_file + QStringLiteral(".corrupt-%1").arg(QDateTime::currentMSecsSinceEpoch());
        if (std::rename(QFile::encodeName(m_file).constData(), QFile::encodeName(aside).constData()) == 0)
            log(QStringLiteral("store could not be decrypted, moved aside"));
    }
    return false;
}

std::optional<SecureFileStorage::Decrypted> SecureFileStorage::tryDecrypt(const QString& path) const
{
    const std::optional<QByteArray> data = readWholeFile(path);
    if (!data)
        return std::nullopt;
    if (data->size() > kMagic.size() && data->startsWith(kMagic) && m_vaultKey) {
        if (auto map = decryptBox(data->mid(kMagic.size()), *m_vaultKey))
            return Decrypted{std::move(*map), false};
    }
    if (m_localKey) {
        if (auto map = decryptBox(*data, *m_localKey))
            return Decrypted{std::move(*map), true};
    }
    return std::nullopt;
}

std::optional<QMap<QString, QString>> SecureFileStorage::decryptBox(const QByteArray& box,
                                                                    const QByteArray& key) const
{
    if (box.size() < kMinBodySize)
        return std::nullopt;
    const std::optional<QByteArray> plain = crypto::openBox(key, box);
    if (!plain)
        return std::nullopt;
    const nlohmann::ordered_json json =
        nlohmann::ordered_json::parse(plain->constData(), plain->constData() + plain->size(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    QMap<QString, QString> map;
    for (const auto& [name, value] : json.items())
        map.insert(QString::fromStdString(name), textForm(value));
    return map;
}

bool SecureFileStorage::hasV2Magic() const
{
    QFile file(m_file);
    return file.open(QIODevice::ReadOnly) && file.read(kMagic.size()) == kMagic;
}

int SecureFileStorage::bumpFrozenCount() const
{
    const QString path = m_file + QStringLiteral(".frozen");
    bool ok = false;
    const int count = QString::fromLatin1(readWholeFile(path).value_or(QByteArray())).trimmed().toInt(&ok);
    const int next = (ok ? count : 0) + 1;
    try {
        writePrivateFile(path, QByteArray::number(next), false);
    } catch (const SecureStorageError&) {
        // Without the counter every start stays frozen: safe, if stuck.
    }
    return next;
}

void SecureFileStorage::clearFrozenCount() const
{
    QFile::remove(m_file + QStringLiteral(".frozen"));
}

void SecureFileStorage::keepBackup() const
{
    const QString backup = m_file + QStringLiteral(".bak");
    const QByteArray nativeFile = QFile::encodeName(m_file);
    const QByteArray nativeBackup = QFile::encodeName(backup);
    // The store file is only ever replaced by a rename, never written in
    // place, so a second name for it is a byte copy that costs no write and
    // no flush of its own (its bytes were flushed when it was saved). Without
    // a backup for a moment the store is still whole: the file itself is
    // replaced only after this.
    if (::unlink(nativeBackup.constData()) == 0 || errno == ENOENT) {
        if (::link(nativeFile.constData(), nativeBackup.constData()) == 0)
            return;
    }
    // A file system without hard links: a copy.
    try {
        if (const std::optional<QByteArray> previous = readWholeFile(m_file))
            writePrivateFile(backup, *previous, false);
    } catch (const SecureStorageError&) {
        // The backup only helps a later repair; the save goes on.
    }
}

bool SecureFileStorage::trySave()
{
    try {
        save();
        return true;
    } catch (const SecureStorageError&) {
        // Logged by save; the repair is tried again at the next change.
        return false;
    }
}

void SecureFileStorage::save()
{
    if (m_file.isEmpty() || !m_loaded)
        return;
    if (m_frozen)
        throw SecureStorageError("the secure store cannot be saved while the keyring's key is unavailable");
    try {
        nlohmann::ordered_json json = nlohmann::ordered_json::object();
        for (auto it = m_map.cbegin(); it != m_map.cend(); ++it)
            json[it.key().toStdString()] = it.value().toStdString();
        const std::string text = json.dump();
        const QByteArray box = crypto::sealBox(m_activeKey, QByteArray::fromStdString(text));
        const QByteArray bytes = m_vaultKey ? kMagic + box : box;

        const QString tmp = m_file + QStringLiteral(".tmp");
        writePrivateFile(tmp, bytes, false);
        if (QFile::exists(m_file))
            keepBackup();
        if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(m_file).constData()) != 0)
            throw SecureStorageError(
                QStringLiteral("could not replace %1: %2").arg(m_file, errnoText(errno)).toStdString());
    } catch (const std::exception& e) {
        log(QStringLiteral("failed to save store: ") + QString::fromUtf8(e.what()));
        throw SecureStorageError(std::string("Could not save the secure store: ") + e.what());
    }
}

} // namespace quorvanth
