#pragma once

#include "core/storage/key_value_box.h"

#include <QString>

#include <map>
#include <memory>

namespace quorvanth {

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
    // match ^[a-z_]{1,32}$, so it can never leave the directory.
    KeyValueBox& openBox(const QString& name);
    bool isBoxOpen(const QString& name) const;
    // The open box of that name; throws when it is not open.
    KeyValueBox& box(const QString& name) const;

    static bool isValidBoxName(const QString& name);

private:
    QString m_directory;
    std::map<QString, std::unique_ptr<KeyValueBox>> m_boxes;
};

} // namespace quorvanth
