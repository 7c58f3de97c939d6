/*
 * Checks how saved console commands are decoded into a list and kept in the store. The first test
 * feeds raw stored values to decode, with no store involved; the second sends lists through save
 * and load on a store in a temporary directory, where each server id has its own key. The rule
 * behind both is that unusable data gives an empty list, not an error.
 */
#include "features/console/services/saved_commands.h"

#include "core/storage/key_value_box_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvanth;
using Json = nlohmann::ordered_json;

TEST(SavedCommands, LoadTable)
{
    struct Case
    {
        const char* what;
        std::optional<Json> stored;
        QList<SavedCommand> expected;
    };
    // A Json built from a literal is a JSON string holding that text, so decode has to parse the
    // text itself. A real array counts as "not a text", and one bad element empties the whole
    // list, including the good entry before it.
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, {}},
        {"two in order",
         Json(R"([{"label":"List","command":"ls -la"},{"label":"Up","command":"uptime"}])"),
         {{"List", "ls -la"}, {"Up", "uptime"}}},
        {"absent and null members read as empty",
         Json(R"([{"command":"df -h"},{"label":"x","command":null}])"),
         {{"", "df -h"}, {"x", ""}}},
        {"repeats are kept",
         Json(R"([{"label":"a","command":"a"},{"label":"a","command":"a"}])"),
         {{"a", "a"}, {"a", "a"}}},
        {"an object, not an array", Json(R"({"label":"a","command":"a"})"), {}},
        {"not JSON", Json("[{"), {}},
        {"not a text", Json::array({Json{{"label", "a"}, {"command", "a"}}}), {}},
        {"an element that is no object", Json(R"([{"label":"a","command":"a"},"b"])"), {}},
        {"a member of another type", Json(R"([{"label":1,"command":"a"}])"), {}},
        {"empty array", Json("[]"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(savedCommands::decode(c.stored), c.expected);
    }
}

TEST(SavedCommands, EachServerKeepsItsOwnListThroughTheBox)
{
    QTemporaryDir dir;
    KeyValueBoxStore store(dir.path());
    // A damaged value is replaced by the next save.
    store.openBox(QStringLiteral("ssh_console")).putString(QStringLiteral("saved_a"), QStringLiteral("{}"));
    EXPECT_TRUE(savedCommands::load(&store, QStringLiteral("a")).isEmpty());
    const QList<SavedCommand> a{{"it's", "echo 'quoted' \"x\""}};
    const QList<SavedCommand> b{{"b1", "ls"}, {"b2", "pwd"}};
    savedCommands::save(&store, QStringLiteral("a"), a);
    savedCommands::save(&store, QStringLiteral("b"), b);
    EXPECT_EQ(savedCommands::load(&store, QStringLiteral("a")), a);
    EXPECT_EQ(savedCommands::load(&store, QStringLiteral("b")), b);
    // Saving an empty list writes "[]" under the key rather than removing the key.
    savedCommands::save(&store, QStringLiteral("b"), {});
    EXPECT_EQ(store.box(QStringLiteral("ssh_console")).getString(QStringLiteral("saved_b")),
              QStringLiteral("[]"));
    // With no store at all, load still answers with an empty list.
    EXPECT_TRUE(savedCommands::load(nullptr, QStringLiteral("a")).isEmpty());
}
