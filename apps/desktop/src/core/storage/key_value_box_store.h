#pragma once

#include "core/storage/key_value_box.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace quorvanth {

// Something that could not be read when its box opened and was kept aside,
// so the app starts with defaults in its place and nothing is deleted.
struct KeptAside
{
    QString filePath; // the box file (the damaged one's original name)
    QString keptAs;   // the file it was renamed to, or the key the value moved to
    bool wholeFile = false;
};

// The named boxes under one directory, one SQLite file "<name>.sqlite" each.
// Boxes stay open for the life of the store. Failures throw KeyValueBoxError.
class KeyValueBoxStore
{
public:
    // Creates the directory (and missing parents) with mode 0700.
    explicit KeyValueBoxStore(QString directory);
    ~KeyValueBoxStore();
    KeyValueBoxStore(const KeyValueBoxStore&) = delete;
    KeyValueBoxStore& operator=(const KeyValueBoxStore&) = delete;

    const QString& directory() const { return m_directory; }

    // The open box of that name, opening it first when needed. A name must
    // match ^[a-z_]{1,32}$, so it can never leave the directory. A file that
    // is not a database is renamed to "<name>.sqlite.damaged-<UTC time>" and
    // an empty box takes its place.
    KeyValueBox& openBox(const QString& name);
    bool isBoxOpen(const QString& name) const;
    // The open box of that name; throws when it is not open.
    KeyValueBox& box(const QString& name) const;

    static bool isValidBoxName(const QString& name);

    // Everything kept aside since the store was created, in the order found.
    const std::vector<KeptAside>& keptAside() const { return m_keptAside; }

private:
    QString keepDamagedFileAside(const QString& filePath);

    QString m_directory;
    std::map<QString, std::unique_ptr<KeyValueBox>> m_boxes;
    std::vector<KeptAside> m_keptAside;
};

} // namespace quorvanth
