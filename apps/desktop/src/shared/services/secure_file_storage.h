#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quorvanth {

class KeyVault;

// The store could not be opened or a change could not be saved. The text
// names what failed, never a key or a value.
class SecureStorageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Every secret of the application in one encrypted file: a text-to-text map
// kept in memory and written out whole (AES-256-GCM) after each change.
//
// Its key is 32 random bytes in the Secret Service (KeyVault). Where no Secret
// Service answers, the key is a random per-install secret in a 0600 file next
// to the store, and the file is written without the "QVS2" magic; a later
// start that finds the Secret Service moves the store over to its key. A
// store written with the Secret Service's key is never overwritten while that
// key is missing ("frozen"), until the third such start in a row.
class SecureFileStorage
{
public:
    // The process-wide store in the application-support directory.
    static SecureFileStorage& instance();

    // `directory` empty: the application-support directory, found on first
    // use. Construction does no input or output.
    SecureFileStorage(QString directory, std::shared_ptr<KeyVault> vault);
    ~SecureFileStorage();
    SecureFileStorage(const SecureFileStorage&) = delete;
    SecureFileStorage& operator=(const SecureFileStorage&) = delete;

    // Operations run one at a time in call order; the first one opens the
    // store. When the store could not be opened, every operation fails with
    // that error. A change that cannot be saved fails with SecureStorageError
    // and leaves the store as it was before it.
    QCoro::Task<std::optional<QString>> read(QString key);
    // The values of several keys, in the order asked, in one turn of the
    // queue: it sees every change called before it and none called after.
    QCoro::Task<QList<std::optional<QString>>> readMany(QStringList keys);
    QCoro::Task<void> write(QString key, QString value);
    // Several entries in one save: all of them are kept, or none of them
    // when the save fails.
    QCoro::Task<void> writeMany(QList<QPair<QString, QString>> entries);
    // Removing an absent key saves nothing.
    QCoro::Task<void> remove(QString key);
    // Removes every key that `matches` in one save, and leaves no earlier copy
    // of them in the backup file (for secrets that must be gone from disk).
    QCoro::Task<void> purge(std::function<bool(const QString&)> matches);

    // The store was written with the keyring's key and this start could not
    // have it (the keyring stayed locked or was missing), so what it held,
    // the saved sign-in included, could not be read. Known once opened.
    bool keyWasUnavailable() const { return m_keyUnavailable; }

    static const QString kFileName;

private:
    class Turn;
    struct Decrypted
    {
        QMap<QString, QString> map;
        bool legacy = false;
    };

    QCoro::Task<void> ensureInitialized();
    QCoro::Task<void> initialize();
    QCoro::Task<std::optional<QByteArray>> loadOrCreateVaultKey();
    void loadLocalKey(bool createWhenMissing);
    bool loadCache();
    std::optional<Decrypted> tryDecrypt(const QString& path) const;
    std::optional<QMap<QString, QString>> decryptBox(const QByteArray& box, const QByteArray& key) const;
    bool hasV2Magic() const;
    int bumpFrozenCount() const;
    void clearFrozenCount() const;
    void save();
    // Saves, or puts `before` back into memory and rethrows.
    void saveOrRestore(const QMap<QString, QString>& before);
    void keepBackup() const;
    bool trySave();

    QString m_directory;
    std::shared_ptr<KeyVault> m_vault;
    QString m_file;
    std::optional<QByteArray> m_vaultKey;
    std::optional<QByteArray> m_localKey;
    QByteArray m_activeKey;
    bool m_frozen = false;
    bool m_keyUnavailable = false;
    bool m_loaded = false;
    QMap<QString, QString> m_map;
    QFuture<void> m_tail;
    bool m_initialized = false;
    std::exception_ptr m_initError;
};

} // namespace quorvanth
