/*
 * Turns a server's saved commands into one JSON text and back, and keeps that text in a key-value
 * box under a key made from the server id. load() hands the stored value to decode(), and save()
 * stores what encode() returns. Reading is all or nothing: a list with one malformed entry comes
 * back empty, not shortened.
 */
#include "features/console/services/saved_commands.h"

#include "core/storage/key_value_box_store.h"

namespace quorvanth::savedCommands {

namespace {

using Json = nlohmann::ordered_json;

// A member that is absent or null reads as empty; any other non-string
// abandons the whole list.
std::optional<QString> member(const Json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return QString();
    if (!it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString keyFor(const QString& serverId)
{
    return QStringLiteral("saved_") + serverId;
}

QList<SavedCommand> decode(const std::optional<KeyValueBox::Value>& stored)
{
    if (!stored || !stored->is_string())
        return {};
    // The last argument turns exceptions off, so broken text gives a discarded value for the check
    // below instead of a throw.
    const Json array = Json::parse(stored->get<std::string>(), nullptr, false);
    if (array.is_discarded() || !array.is_array())
        return {};
    QList<SavedCommand> out;
    for (const Json& element : array) {
        if (!element.is_object())
            return {};
        const auto label = member(element, "label");
        const auto command = member(element, "command");
        // An entry without a label still passes, with an empty one; a label of 5 instead of "5"
        // empties the whole list.
        if (!label || !command)
            return {};
        out.append(SavedCommand{*label, *command});
    }
    return out;
}

QString encode(const QList<SavedCommand>& commands)
{
    Json array = Json::array();
    for (const SavedCommand& c : commands)
        array.push_back(Json{{"label", c.label.toStdString()}, {"command", c.command.toStdString()}});
    return QString::fromStdString(array.dump());
}

QList<SavedCommand> load(KeyValueBoxStore* store, const QString& serverId)
{
    if (!store)
        return {};
    try {
        return decode(store->openBox(QString::fromLatin1(kBox)).get(keyFor(serverId)));
    } catch (const std::exception&) {
        return {};
    }
}

void save(KeyValueBoxStore* store, const QString& serverId, const QList<SavedCommand>& commands)
{
    if (!store)
        return;
    try {
        store->openBox(QString::fromLatin1(kBox)).putString(keyFor(serverId), encode(commands));
    } catch (const std::exception&) {
        // Not reported: the list in memory stays as the user left it.
    }
}

} // namespace quorvanth::savedCommands
