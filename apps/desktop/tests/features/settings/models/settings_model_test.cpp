/*
 * Pins how the settings model is turned into JSON, read back, compared, hashed and printed. One
 * golden text of the defaults anchors the encoding, and the decoding tests build their expectation
 * by changing a default model, so an unexpected change in another field fails too. Tables cover
 * accepted values, exact error messages and the clamping of integers. The last tests go through
 * fromStoredValue, which takes the settings as text inside a JSON string, and require bad text to
 * end in std::invalid_argument with a short message.
 */
#include "features/settings/models/settings_model.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <unordered_set>

using namespace quorvanth;
using Json = nlohmann::ordered_json;

namespace {

// The comparison is by text, and ordered_json writes keys in insertion order, so both the order of
// the keys and the spelling of values such as 1.0 are part of what is fixed here.
const char* const kDefaultJson =
    R"({"themeMode":"system","locale":null,"uiScale":1.0,"showSidebarLabels":true,"animationsEnabled":true,)"
    R"("browserViewMode":"list","showHiddenFiles":true,"showFileExtensions":true,"doubleClickAction":"open",)"
    R"("dateFormat":"relative","confirmDelete":true,"confirmOverwrite":true,"maxConcurrentTransfers":3,)"
    R"("autoRetryFailedTransfers":true,"maxRetryAttempts":3,"preserveTimestamps":true,)"
    R"("resumeInterruptedTransfers":true,"showTransferNotifications":true,"playTransferSounds":true,)"
    R"("bandwidthLimit":"unlimited","customBandwidthLimit":null,"connectionTimeout":30,"autoReconnect":true,)"
    R"("keepAliveInterval":60,"defaultEditor":"code","openInExternalEditor":false,"defaultDownloadPath":null,)"
    R"("askDownloadLocation":false,"rememberWindowPosition":true,"minimizeToTray":true,"closeToTray":true,)"
    R"("startMinimized":false,"startOnLogin":true,"rememberPasswords":true,"clearHistoryAfterDays":30,)"
    R"("sendAnonymousUsage":true,"debugMode":false,"logLevel":"INFO","checkForUpdates":true,)"
    R"("updateChannel":"stable","autoSyncOnStartup":true,"autoSyncOnServerChange":true,"syncIntervalMinutes":5})";

// Text that is not valid JSON throws the parser's own exception here, before the model is
// involved, so callers that expect std::invalid_argument must pass well-formed JSON.
SettingsModel decode(const char* text)
{
    return SettingsModel::fromJson(Json::parse(text));
}

TEST(SettingsModelTest, DefaultEncodesToTheGoldenText)
{
    EXPECT_EQ(SettingsModel().toJson().dump(), kDefaultJson);
    // A new field changes this count, the golden text and the size of the set in the per-key test
    // below.
    EXPECT_EQ(SettingsModel().toJson().size(), 43u);
}

TEST(SettingsModelTest, DefaultRoundTripsAndEmptyObjectIsTheDefault)
{
    EXPECT_EQ(decode(kDefaultJson), SettingsModel());
    // An absent key leaves its field at the default, so text that lacks some keys still decodes.
    EXPECT_EQ(decode("{}"), SettingsModel());
}

// Every key, set to a value other than its default, decodes into a model that
// differs from the default and encodes back to that same value.
TEST(SettingsModelTest, EveryFieldDecodesAndEncodesUnderItsOwnKey)
{
    // Only keys whose default is a string, null or a fraction need an entry; booleans and integers
    // get their new value by rule in the loop. A new key of the first sort without an entry stops
    // the test with its name.
    const std::map<std::string, Json> replacements{
        {"themeMode", "dark"},
        {"locale", "ja"},
        {"uiScale", 1.25},
        {"browserViewMode", "grid"},
        {"doubleClickAction", "edit"},
        {"dateFormat", "iso"},
        {"bandwidthLimit", "mb20"},
        {"customBandwidthLimit", 2048},
        {"defaultEditor", "vim"},
        {"defaultDownloadPath", "/home/u/Téléchargements"},
        {"logLevel", "DEBUG"},
        {"updateChannel", "beta"},
    };
    const Json defaults = Json::parse(kDefaultJson);
    // Starts with the default, so each model inserted later must differ from it and from the
    // models of all earlier keys.
    std::unordered_set<SettingsModel> seen{SettingsModel()};
    for (const auto& [key, defaultValue] : defaults.items()) {
        SCOPED_TRACE(key);
        // Adding 7 to an integer must stay within the field's range, or clamping would make the
        // encoded value differ from the expected one. The tightest cases are
        // maxConcurrentTransfers and maxRetryAttempts: 3 + 7 = 10, exactly their upper bound.
        Json changed;
        if (auto it = replacements.find(key); it != replacements.end())
            changed = it->second;
        else if (defaultValue.is_boolean())
            changed = !defaultValue.get<bool>();
        else if (defaultValue.is_number_integer())
            changed = defaultValue.get<int>() + 7;
        else
            FAIL() << "no replacement for " << key;

        // The object holds this one key, so a difference from the default can come from nowhere
        // else.
        const SettingsModel model = SettingsModel::fromJson(Json{{key, changed}});
        EXPECT_NE(model, SettingsModel());
        EXPECT_TRUE(seen.insert(model).second) << "hash or equality ignores " << key;

        // Assigning to an existing key keeps its position, so the text comparison also checks that
        // the order of the keys has not moved.
        Json expected = defaults;
        expected[key] = changed;
        EXPECT_EQ(model.toJson().dump(), expected.dump());
    }
    // 43 changed models and the default.
    EXPECT_EQ(seen.size(), 44u);
}

struct DecodeCase
{
    const char* json;
    // Left empty in the rows that expect an error.
    std::function<void(SettingsModel&)> expect; // changes from the default
    const char* error = nullptr;                // exact message; "" for any
};

TEST(SettingsModelTest, DecodeTable)
{
    // The rows show these rules: enum names match by exact case, null leaves a field at its
    // default, unknown keys are ignored, and fractions are cut towards zero, so 2.7 gives 2 and
    // -2.7 gives -2. The cut comes before the limit is judged: 2147483647.9 still fits an int,
    // while 2147483648 does not.
    const std::vector<DecodeCase> cases{
        {R"({"themeMode":"dark"})", [](SettingsModel& m) { m.themeMode = AppThemeMode::dark; }},
        {R"({"themeMode":"Dark"})", {}, "`Dark` is not one of the supported values: system, light, dark"},
        {R"({"bandwidthLimit":"mb3"})",
         {},
         "`mb3` is not one of the supported values: unlimited, kb512, mb1, mb2, mb5, mb10, mb20, custom"},
        {R"({"dateFormat":1})", {}, "`1` is not one of the supported values: relative, absolute, iso"},
        {R"({"themeMode":null,"browserViewMode":null})", [](SettingsModel&) {}},
        {R"({"maxRetryAttempts":2.7})", [](SettingsModel& m) { m.maxRetryAttempts = 2; }},
        {R"({"keepAliveInterval":-2.7})", [](SettingsModel& m) { m.keepAliveInterval = -2; }},
        {R"({"uiScale":2})", [](SettingsModel& m) { m.uiScale = 2.0; }},
        {R"({"customBandwidthLimit":1500.9})", [](SettingsModel& m) { m.customBandwidthLimit = 1500; }},
        {R"({"keepAliveInterval":2147483647.9})", [](SettingsModel& m) { m.keepAliveInterval = 2147483647; }},
        {R"({"keepAliveInterval":-2147483648})",
         [](SettingsModel& m) { m.keepAliveInterval = std::numeric_limits<int>::min(); }},
        // Numbers that fit no int are errors, never a wrapped or undefined value.
        {R"({"keepAliveInterval":2147483648})", {}, ""},
        {R"({"keepAliveInterval":-2147483649})", {}, ""},
        {R"({"keepAliveInterval":18446744073709551615})", {}, ""},
        {R"({"customBandwidthLimit":-1e19})", {}, ""},
        {R"({"locale":null})", [](SettingsModel&) {}},
        {R"({"locale":"de","defaultDownloadPath":"/srv/dl"})",
         [](SettingsModel& m) {
             m.locale = QStringLiteral("de");
             m.defaultDownloadPath = QStringLiteral("/srv/dl");
         }},
        {R"({"defaultEditor":null,"logLevel":null})", [](SettingsModel&) {}},
        {R"({"unknownKey":[1,2],"themeMode":"light"})",
         [](SettingsModel& m) { m.themeMode = AppThemeMode::light; }},
        // Wrong JSON types fail the whole decoding.
        {R"({"confirmDelete":"yes"})", {}, ""},
        {R"({"confirmDelete":1})", {}, ""},
        {R"({"maxRetryAttempts":"3"})", {}, ""},
        {R"({"maxRetryAttempts":true})", {}, ""},
        {R"({"uiScale":"1.0"})", {}, ""},
        {R"({"locale":5})", {}, ""},
        {R"({"logLevel":false})", {}, ""},
        {R"({"themeMode":"dark","confirmDelete":"no"})", {}, ""},
        {R"([])", {}, ""},
        {R"("settings")", {}, ""},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.error) {
            // Only std::invalid_argument is caught; any other exception leaves the test body and
            // is reported by the test framework as a failure.
            try {
                decode(c.json);
                ADD_FAILURE() << "decoded";
            } catch (const std::invalid_argument& e) {
                // Tests the first character, so an empty string skips the comparison of messages
                // and accepts whatever was thrown.
                if (*c.error) {
                    EXPECT_STREQ(e.what(), c.error);
                }
            }
            // Error rows carry an empty std::function, and calling it below would throw
            // std::bad_function_call.
            continue;
        }
        // Starting from the default means the comparison also covers the fields that the row does
        // not mention.
        SettingsModel expected;
        c.expect(expected);
        EXPECT_EQ(decode(c.json), expected);
    }
}

// Stored integers of the fields with a range take the nearest value in it, so
// no stored value reaches arithmetic (days to microseconds, minutes to
// milliseconds, seconds to the engine's unsigned time-out) that a control
// would never let through; the others keep their value or, outside int, are
// refused.
TEST(SettingsModelTest, StoredIntegersAreClampedToTheirRanges)
{
    struct Case
    {
        const char* field;
        // Kept as JSON text so that a row can hold numbers no int can, such as
        // 18446744073709551615 or 1e300, and so that the parser picks the signed, unsigned or
        // floating type as it would for real settings.
        const char* stored;
        int decoded;
    };
    // The first row is the smallest day count that overflows: 106751992 days of 86400000000
    // microseconds make about 9.22337211e18, just above the signed 64-bit maximum of about
    // 9.22337204e18. Values such as 1e300 arrive as doubles and must be clamped before they become
    // an int, since converting a double outside the int's range is undefined in C++.
    const Case cases[] = {
        {"clearHistoryAfterDays", "106751992", 365}, // days that overflowed 64-bit microseconds
        {"clearHistoryAfterDays", "365", 365},
        {"clearHistoryAfterDays", "0", 0},
        {"clearHistoryAfterDays", "-3", 0},
        {"clearHistoryAfterDays", "18446744073709551615", 365},
        {"clearHistoryAfterDays", "-9223372036854775808", 0},
        {"clearHistoryAfterDays", "1e300", 365},
        {"clearHistoryAfterDays", "-1e300", 0},
        {"clearHistoryAfterDays", "30.9", 30},
        {"maxConcurrentTransfers", "50", 10},
        {"maxConcurrentTransfers", "0", 1},
        {"maxConcurrentTransfers", "-4", 1},
        {"maxConcurrentTransfers", "7", 7},
        {"syncIntervalMinutes", "61", 60},
        {"syncIntervalMinutes", "1e300", 60},
        {"syncIntervalMinutes", "-5", 0},
        {"syncIntervalMinutes", "0", 0},
        {"syncIntervalMinutes", "15", 15},
        {"maxRetryAttempts", "-1", 1},
        {"maxRetryAttempts", "0", 1},
        {"maxRetryAttempts", "70000", 10},
        {"maxRetryAttempts", "2.7", 2},
        {"connectionTimeout", "-1", 1},
        {"connectionTimeout", "0", 1},
        {"connectionTimeout", "70000", 600},
        {"connectionTimeout", "2147483648", 600},
        {"connectionTimeout", "-9223372036854775808", 1},
        {"connectionTimeout", "600", 600},
        // No range: taken as stored while they fit an int.
        {"keepAliveInterval", "-1", -1},
        {"customBandwidthLimit", "-1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.stored);
        // The row for -3, for example, becomes {"clearHistoryAfterDays":-3}.
        const Json json = Json::parse(std::string("{\"") + c.field + "\":" + c.stored + "}");
        const SettingsModel model = SettingsModel::fromJson(json);
        // Reading the result through the encoded JSON lets the table name a field by its key
        // alone. The object is const, so operator[] needs a key that exists and will not add one.
        const Json encoded = model.toJson();
        EXPECT_EQ(encoded[c.field], c.decoded);
    }
}

TEST(SettingsModelTest, OptionalFieldsAreWrittenAsNullOnlyWhenEmpty)
{
    SettingsModel model;
    model.locale.emplace(QStringLiteral("fr"));
    // Zero is a set value and must not be written as null.
    model.customBandwidthLimit = 0;
    model.defaultDownloadPath.emplace(); // set, though empty
    const Json json = model.toJson();
    EXPECT_EQ(json["locale"], "fr");
    EXPECT_EQ(json["customBandwidthLimit"], 0);
    EXPECT_EQ(json["defaultDownloadPath"], "");
    // The path was set to a null QString and comes back as an empty one; Qt compares the two as
    // equal, so the models still match.
    EXPECT_EQ(SettingsModel::fromJson(Json::parse(json.dump())), model);

    model.locale = std::nullopt;
    EXPECT_TRUE(model.toJson()["locale"].is_null());
    // On a non-const object operator[] inserts null for a missing key, so the check above cannot
    // tell null from absent; this one can.
    EXPECT_TRUE(model.toJson().contains("locale"));
}

TEST(SettingsModelTest, EqualityAndHash)
{
    SettingsModel a;
    SettingsModel b;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    // Equal models must hash alike in both forms. Nothing is asserted about the hashes of unequal
    // models, because collisions are allowed.
    EXPECT_EQ(qHash(a), qHash(b));
    b.uiScale = 1.1;
    EXPECT_NE(a, b);
    // Puts uiScale back, so that the next difference comes from locale alone.
    b = a;
    b.locale = QString(); // an empty text is not the absence of a text
    EXPECT_NE(a, b);
}

TEST(SettingsModelTest, TextForm)
{
    // Enums are printed with their type, strings without quotes, absent values as null, and a
    // whole uiScale keeps its decimal, as in 1.0.
    EXPECT_EQ(
        SettingsModel().toString(),
        QStringLiteral(
            "SettingsModel(themeMode: AppThemeMode.system, locale: null, uiScale: 1.0, showSidebarLabels: "
            "true, "
            "animationsEnabled: true, browserViewMode: BrowserViewMode.list, showHiddenFiles: true, "
            "showFileExtensions: true, doubleClickAction: DoubleClickAction.open, "
            "dateFormat: DateFormatPreference.relative, confirmDelete: true, confirmOverwrite: true, "
            "maxConcurrentTransfers: 3, autoRetryFailedTransfers: true, maxRetryAttempts: 3, "
            "preserveTimestamps: true, resumeInterruptedTransfers: true, showTransferNotifications: true, "
            "playTransferSounds: true, bandwidthLimit: BandwidthLimit.unlimited, customBandwidthLimit: null, "
            "connectionTimeout: 30, autoReconnect: true, keepAliveInterval: 60, defaultEditor: code, "
            "openInExternalEditor: false, defaultDownloadPath: null, askDownloadLocation: false, "
            "rememberWindowPosition: true, minimizeToTray: true, closeToTray: true, startMinimized: false, "
            "startOnLogin: true, rememberPasswords: true, clearHistoryAfterDays: 30, sendAnonymousUsage: "
            "true, "
            "debugMode: false, logLevel: INFO, checkForUpdates: true, updateChannel: stable, "
            "autoSyncOnStartup: true, autoSyncOnServerChange: true, syncIntervalMinutes: 5)"));

    SettingsModel model;
    model.uiScale = 1.5;
    model.locale = QStringLiteral("ja");
    model.bandwidthLimit = BandwidthLimit::kb512;
    const QString text = model.toString();
    // The trailing comma marks the end of the value, so extra digits after 1.5 would fail.
    EXPECT_TRUE(text.contains(QStringLiteral("locale: ja, uiScale: 1.5,")));
    EXPECT_TRUE(text.contains(QStringLiteral("bandwidthLimit: BandwidthLimit.kb512,")));
}

TEST(SettingsModelTest, EnumNamesAndTextForm)
{
    EXPECT_EQ(enumText(AppThemeMode::system), QStringLiteral("AppThemeMode.system"));
    EXPECT_EQ(enumText(DateFormatPreference::iso), QStringLiteral("DateFormatPreference.iso"));
    EXPECT_EQ(enumName(BandwidthLimit::custom), QStringLiteral("custom"));
    EXPECT_EQ(enumFromName<DoubleClickAction>("download"), DoubleClickAction::download);
    // An unknown name gives an empty result here; it is the decoding of a model that turns it into
    // an error.
    EXPECT_EQ(enumFromName<BrowserViewMode>("Grid"), std::nullopt);
    // Fixes the position in the enum: unlimited is 0, kb512 is 1, then mb1, mb2, mb5, mb10 and
    // mb20 follow as 2 to 6.
    EXPECT_EQ(static_cast<int>(BandwidthLimit::mb20), 6);
}

} // namespace

// Inputs found by fuzzing the decoder of stored text (kept in the fuzz
// corpus): each gives a model or std::invalid_argument, never another
// exception or a crash, and the message never carries the whole input.
TEST(SettingsModelTest, StoredTextFromTheFuzzCorpusFailsOnlyWithTheDocumentedError)
{
    const QDir corpus(QStringLiteral(QV_SETTINGS_FUZZ_CORPUS));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    // A missing folder yields an empty list, and the loop would then pass without having tested
    // anything.
    ASSERT_GE(names.size(), 2);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // This makes a JSON string that holds the file's bytes and does not parse them; parsing is
        // left to fromStoredValue.
        const Json stored(file.readAll().toStdString());
        try {
            // Either outcome is accepted, so the result is not used. The handler for
            // std::invalid_argument has to come first, because the second one would catch it as
            // well; the JSON library's own exceptions are not of that type and reach the second.
            SettingsModel::fromStoredValue(stored);
        } catch (const std::invalid_argument& e) {
            EXPECT_LE(std::strlen(e.what()), 400u) << "a cut message";
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not the documented error: " << e.what();
        }
    }
}

TEST(SettingsModelTest, HostileStoredTextGivesShortMessagesOfTheDocumentedType)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* messageStart; // the message begins so
    };
    // 2e888 is beyond the largest double, about 1.8e308. The last row puts a raw control character
    // inside a string, which JSON forbids, after 5000 other characters, so the parser's message
    // would be long if it were passed on uncut.
    const Case cases[] = {
        {"nesting beyond the limit",
         "{\"themeMode\":" + std::string(105000, '[') + std::string(105000, ']') + "}",
         "settings: nested deeper than 16 levels"},
        {"a number out of range for the parser", "2e888", "settings: [json.exception.out_of_range"},
        {"a list where an enum value belongs", R"({"themeMode":[[1,2],[3]]})",
         "`[…]` is not one of the supported values"},
        {"an object where an enum value belongs", R"({"themeMode":{"a":1}})",
         "`{…}` is not one of the supported values"},
        {"a long enum value", "{\"themeMode\":\"" + std::string(5000, 'x') + "\"}",
         "`xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…` is not one"},
        {"a long broken literal", "{\"themeMode\":\"" + std::string(5000, 'y') + "\u0001\"}",
         "settings: [json.exception.parse_error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            SettingsModel::fromStoredValue(Json(c.text));
            ADD_FAILURE() << "decoded";
        } catch (const std::invalid_argument& e) {
            const std::string message = e.what();
            // Searching backwards from position 0 can match only at the start, which makes this a
            // test for a prefix.
            EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << message.substr(0, 400);
            // The size counts bytes, so the ellipsis that marks a cut takes three of them in
            // UTF-8.
            EXPECT_LE(message.size(), 400u);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not the documented error: " << std::string(e.what()).substr(0, 400);
        }
    }
    // Within the limit, nesting is an ordinary wrong value.
    EXPECT_THROW(SettingsModel::fromStoredValue(Json(R"({"themeMode":[[[[]]]]})")), std::invalid_argument);
    // The text holds far more than 16 opening brackets, and an escaped quote before the last
    // brace. A depth check that took that quote for the end of the string would start counting
    // again too early.
    EXPECT_EQ(SettingsModel::fromStoredValue(
                  Json(R"({"defaultEditor":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"{"})"))
                  .defaultEditor,
              QStringLiteral("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"{"))
        << "brackets inside a text do not count";
}
