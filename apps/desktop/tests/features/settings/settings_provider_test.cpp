#include "features/settings/providers/settings_provider.h"

#include "core/storage/key_value_box_store.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::LogCapture;

namespace {

class SettingsNotifierTest : public ::testing::Test
{
protected:
    SettingsNotifierTest() : store(dir.path()) {}

    std::shared_ptr<KeyValueBox> box() { return std::shared_ptr<KeyValueBox>(std::shared_ptr<void>(), &store.openBox("settings")); }

    std::unique_ptr<SettingsNotifier> make()
    {
        return std::make_unique<SettingsNotifier>(box(), nullptr, [this](int s) { timeouts.push_back(s); });
    }

    SettingsModel stored()
    {
        const auto text = store.openBox("settings").getString("app_settings");
        return SettingsModel::fromJson(nlohmann::ordered_json::parse(text.value().toStdString()));
    }

    QTemporaryDir dir;
    KeyValueBoxStore store;
    std::vector<int> timeouts;
};

} // namespace

TEST_F(SettingsNotifierTest, LoadsStoredSettingsAndPassesTheTimeoutOnce)
{
    SettingsModel saved;
    saved.themeMode = AppThemeMode::dark;
    saved.connectionTimeout = 60;
    store.openBox("settings").putString("app_settings", QString::fromStdString(saved.toJson().dump()));

    auto notifier = make();
    EXPECT_EQ(notifier->state(), saved);
    EXPECT_EQ(timeouts, std::vector<int>{60});

    notifier->resetToDefaults();
    EXPECT_EQ(notifier->state(), SettingsModel{});
    EXPECT_EQ(stored(), SettingsModel{});
    EXPECT_EQ(timeouts, std::vector<int>{60}) << "a reset does not reach the engine";
}

TEST_F(SettingsNotifierTest, NothingStoredMeansDefaultsAndNoWrite)
{
    auto notifier = make();
    EXPECT_EQ(notifier->state(), SettingsModel{});
    EXPECT_FALSE(store.openBox("settings").containsKey("app_settings"));
}

TEST_F(SettingsNotifierTest, SettersClampOnlyWhereTheyShould)
{
    struct Case
    {
        const char* name;
        std::function<void(SettingsNotifier&)> change;
        std::function<int(const SettingsModel&)> field;
        int expected;
    };
    const Case cases[] = {
        {"setMaxConcurrentTransfers(0)", [](auto& n) { n.setMaxConcurrentTransfers(0); },
         [](auto& m) { return m.maxConcurrentTransfers; }, 1},
        {"setMaxConcurrentTransfers(25)", [](auto& n) { n.setMaxConcurrentTransfers(25); },
         [](auto& m) { return m.maxConcurrentTransfers; }, 10},
        {"setClearHistoryAfterDays(-3)", [](auto& n) { n.setClearHistoryAfterDays(-3); },
         [](auto& m) { return m.clearHistoryAfterDays; }, 0},
        {"setClearHistoryAfterDays(400)", [](auto& n) { n.setClearHistoryAfterDays(400); },
         [](auto& m) { return m.clearHistoryAfterDays; }, 365},
        {"update() with maxRetryAttempts 0",
         [](auto& n) {
             n.update([](const SettingsModel& m) {
                 auto next = m;
                 next.maxRetryAttempts = 0;
                 return next;
             });
         },
         [](auto& m) { return m.maxRetryAttempts; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto notifier = make();
        c.change(*notifier);
        EXPECT_EQ(c.field(notifier->state()), c.expected);
        EXPECT_EQ(c.field(stored()), c.expected);
    }
}

TEST_F(SettingsNotifierTest, TwoChangesInARowBothReachTheBox)
{
    auto notifier = make();
    int changes = 0;
    QObject::connect(notifier.get(), &NotifierBase::changed, [&] { ++changes; });
    notifier->setThemeMode(AppThemeMode::light);
    QCoro::waitFor(notifier->setDefaultDownloadPath(QStringLiteral("/home/u/Downloads")));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(stored().themeMode, AppThemeMode::light);
    EXPECT_EQ(stored().defaultDownloadPath, QStringLiteral("/home/u/Downloads"));

    QCoro::waitFor(notifier->setDefaultDownloadPath(std::nullopt));
    const auto text = store.openBox("settings").getString("app_settings").value();
    EXPECT_TRUE(text.contains("\"defaultDownloadPath\":null")) << text.toStdString();
}

TEST_F(SettingsNotifierTest, UnreadableTextIsKeptAsideBeforeTheFirstSave)
{
    const QString bad = R"({"themeMode":"Dark"})";
    store.openBox("settings").putString("app_settings", bad);
    LogCapture log;
    auto notifier = make();
    EXPECT_EQ(notifier->state(), SettingsModel{});
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("Failed to parse saved settings, using defaults: "));
    EXPECT_EQ(store.openBox("settings").getString("app_settings"), bad) << "left unchanged until a change";

    notifier->setConfirmDelete(false);
    SettingsModel expected;
    expected.confirmDelete = false;
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(store.openBox("settings").getString("app_settings.unreadable"), bad);

    // Text kept earlier stays; the next unreadable text goes beside it.
    const QString worse = R"({"themeMode":"Darker"})";
    store.openBox("settings").putString("app_settings", worse);
    make()->setConfirmDelete(true);
    EXPECT_EQ(store.openBox("settings").getString("app_settings.unreadable"), bad);
    EXPECT_EQ(store.openBox("settings").getString("app_settings.unreadable.2"), worse);
}

TEST_F(SettingsNotifierTest, EngineUnavailableIsLoggedAndEverythingElseWorks)
{
    LogCapture log;
    SettingsNotifier notifier(box(), nullptr,
                              [](int) { throw std::logic_error("the engine binding is not initialised"); });
    EXPECT_EQ(log.lines(),
              QStringList{"Connection timeout not applied: the engine binding is not initialised"});
    notifier.setShowHiddenFiles(false);
    EXPECT_FALSE(stored().showHiddenFiles);
}

TEST_F(SettingsNotifierTest, BoxOpenedLaterLoadsAfterTheCurrentWork)
{
    SettingsModel saved;
    saved.locale = QStringLiteral("ja");
    store.openBox("settings").putString("app_settings", QString::fromStdString(saved.toJson().dump()));

    SettingsNotifier notifier(nullptr, [this] { return box(); }, [this](int s) { timeouts.push_back(s); });
    EXPECT_EQ(notifier.state(), SettingsModel{});
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier.state().locale, QStringLiteral("ja"));
    EXPECT_EQ(timeouts, (std::vector<int>{30, 30}));

    LogCapture log;
    SettingsNotifier broken(
        nullptr, []() -> std::shared_ptr<KeyValueBox> { throw std::runtime_error("disk full"); }, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.lines().contains("Failed to open settings box, using defaults: disk full"));
    broken.setThemeMode(AppThemeMode::dark);
    EXPECT_EQ(broken.state().themeMode, AppThemeMode::dark) << "changes stay in memory";
}
