#include "features/browser/models/browser_selection.h"

#include <QSet>

namespace quorvanth {

void BrowserSelection::toggle(const QString& name)
{
    if (!m_names.removeOne(name))
        m_names << name;
}

void BrowserSelection::renaming(const QString& from, const QString& to)
{
    if (m_names.contains(from))
        m_pendingRenames.insert(from, to);
}

void BrowserSelection::keepListed(const QList<QVFileItemData>& files)
{
    // A name that is not listed would be invisible yet still count, so the
    // keys would see several entries where one row looks selected.
    if (m_names.isEmpty() && m_pendingRenames.isEmpty())
        return; // nothing to check, and a large listing is not walked per change
    QSet<QString> listed;
    for (const QVFileItemData& file : files)
        listed.insert(file.name);
    QStringList kept;
    for (const QString& name : std::as_const(m_names)) {
        QString now = name;
        if (!listed.contains(name))
            now = m_pendingRenames.value(name);
        if (!now.isEmpty() && listed.contains(now) && !kept.contains(now))
            kept << now;
    }
    // A rename has its outcome once its old name has left the listing.
    m_pendingRenames.removeIf(
        [&listed](const QHash<QString, QString>::iterator& it) { return !listed.contains(it.key()); });
    m_names = kept;
}

std::optional<QVFileItemData> BrowserSelection::single(const QList<QVFileItemData>& files) const
{
    if (m_names.size() != 1)
        return std::nullopt;
    for (const QVFileItemData& file : files) {
        if (file.name == m_names.first())
            return file;
    }
    return std::nullopt;
}

} // namespace quorvanth
