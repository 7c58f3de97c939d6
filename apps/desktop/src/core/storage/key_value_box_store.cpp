/*
 * Opens boxes by name on first use and keeps them in a map, so later calls get the same object.
 * When a box reports its file as damaged, the file is renamed with its journals and a new box is
 * created at the old path. Both renamed files and values moved inside a box are added to one list
 * for the caller to show.
 */
#include "core/storage/key_value_box_store.h"

#include "core/platform/platform_directories.h"
#include "core/storage/key_value_box_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace quorvanth {

// Cleaning drops a trailing slash, so openBox() can join the file name with its own.
KeyValueBoxStore::KeyValueBoxStore(QString directory) : m_directory(QDir::cleanPath(std::move(directory)))
{
    try {
        PlatformDirectories::ensurePrivateDirectory(m_directory);
    } catch (const PlatformDirectoryError& e) {
        throw KeyValueBoxError(QStringLiteral("Could not create the data folder"), m_directory,
                               QString::fromUtf8(e.what()));
    }
}

KeyValueBoxStore::~KeyValueBoxStore() = default;

bool KeyValueBoxStore::isValidBoxName(const QString& name)
{
    if (name.isEmpty() || name.size() > 32)
        return false;
    for (const QChar c : name) {
        if (!(c >= QLatin1Char('a') && c <= QLatin1Char('z')) && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

KeyValueBox& KeyValueBoxStore::openBox(const QString& name)
{
    if (!isValidBoxName(name))
        throw KeyValueBoxError(
            QStringLiteral("Invalid box name \"%1\" (1 to 32 characters a-z or _) in").arg(name),
            m_directory);
    if (auto it = m_boxes.find(name); it != m_boxes.end())
        return *it->second;
    const QString path = m_directory + QLatin1Char('/') + name + QStringLiteral(".sqlite");
    std::unique_ptr<KeyValueBox> box;
    try {
        box = std::make_unique<KeyValueBox>(name, path);
    } catch (const KeyValueBoxError& e) {
        // Other failures, such as missing rights, say nothing about the content, so the file stays
        // where it is.
        if (!e.isDamaged())
            throw;
        const QString keptAs = keepDamagedFileAside(path);
        box = std::make_unique<KeyValueBox>(name, path);
        // Recorded once the replacement has opened; if that fails too, its error goes to the
        // caller.
        m_keptAside.push_back({path, keptAs, true});
    }
    for (const QString& key : box->keptAsideKeys())
        m_keptAside.push_back({path, key, false});
    // Entered last, so a box that failed to open is tried again on the next call. The map holds
    // pointers, so returned references stay valid as boxes are added.
    return *m_boxes.emplace(name, std::move(box)).first->second;
}

QString KeyValueBoxStore::keepDamagedFileAside(const QString& filePath)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString keptAs = filePath + QStringLiteral(".damaged-") + stamp;
    // The stamp counts whole seconds; a second file within the same second gets "-2".
    for (int n = 2; QFile::exists(keptAs); ++n)
        keptAs = filePath + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    // QFile::rename() does not overwrite an existing file, so an earlier copy survives.
    if (!QFile::rename(filePath, keptAs))
        throw KeyValueBoxError(QStringLiteral("Could not keep the damaged data file aside as"), keptAs);
    // The journal files belong to the damaged file; a new database must not
    // pick them up, and they are kept rather than deleted.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString journal = filePath + QLatin1String(suffix);
        // The journals take the new name plus their suffix, which is where SQLite looks for them
        // when the renamed file is opened.
        if (QFile::exists(journal))
            QFile::rename(journal, keptAs + QLatin1String(suffix));
    }
    return keptAs;
}

bool KeyValueBoxStore::isBoxOpen(const QString& name) const
{
    return m_boxes.count(name) != 0;
}

KeyValueBox& KeyValueBoxStore::box(const QString& name) const
{
    const auto it = m_boxes.find(name);
    if (it == m_boxes.end())
        throw KeyValueBoxError(QStringLiteral("Box \"%1\" is not open in").arg(name), m_directory);
    return *it->second;
}

} // namespace quorvanth
