#pragma once

#include "core/storage/key_value_box.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvanth {

class KeyValueBoxStore;

struct SavedCommand
{
    QString label;
    QString command;
    bool operator==(const SavedCommand&) const = default;
};

// The console's saved commands, per server, in the box "ssh_console" under
// "saved_<serverId>": a JSON text of an array of {"label", "command"}.
namespace savedCommands {

inline constexpr const char* kBox = "ssh_console";
QString keyFor(const QString& serverId);

// The list of a stored value. Anything but a text holding an array of
// objects whose members are strings or null (or absent) gives no list.
QList<SavedCommand> decode(const std::optional<KeyValueBox::Value>& stored);
QString encode(const QList<SavedCommand>& commands);

// Read and write through the store; failures give an empty list or are
// swallowed (the console works on without storage).
QList<SavedCommand> load(KeyValueBoxStore* store, const QString& serverId);
void save(KeyValueBoxStore* store, const QString& serverId, const QList<SavedCommand>& commands);

} // namespace savedCommands
} // namespace quorvanth
