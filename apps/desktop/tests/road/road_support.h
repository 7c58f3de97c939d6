#pragma once

// What the roads through the real application in an X display share: the
// process they run in (a fresh data folder, a real X screen, the account
// service the fixture started) and the waits for the windows a user meets.

#include "app/app_main.h"
#include "support/test_servers_env.h"
#include "support/x_session.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

namespace quorvanth::testing::road {

// Generous: the sign-in hashing and the first SSH handshakes run on a
// loaded CI machine; nothing waits longer than it has to.
constexpr int kStepTimeoutMs = 120000;

inline std::map<QString, QString> readEnvFile(const char* variable)
{
    return readServersEnv(qEnvironmentVariable(variable));
}

inline QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The one visible widget of type W named `name` (any name when empty) in
// `window`, waited for.
template <class W> W* findVisible(QWidget* window, const QString& name = {})
{
    W* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (W* w : window->findChildren<W*>(name)) {
                if (w->isVisible()) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        kStepTimeoutMs);
    return found;
}

// A visible top-level window of type W (a dialog of its own), waited for.
template <class W> W* findTopLevel()
{
    W* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* candidate = qobject_cast<W*>(w); candidate && candidate->isVisible())
                    found = candidate;
            }
            return found != nullptr;
        },
        kStepTimeoutMs);
    return found;
}

// The test program's main: a fresh data folder (the boxes, the secure store
// and the caches of this run only; the Secret Service comes from the private
// session the test runs in), an X screen of `screen` (WIDTHxHEIGHTxDEPTH)
// with a window manager, English texts and the fixture's account service,
// as `make run` points the app at it.
inline int runRoads(int argc, char** argv, const char* screen, XSession*& display)
{
    QTemporaryDir home;
    for (const char* sub : {"data", "config", "cache"})
        QDir(home.path()).mkpath(QLatin1String(sub));
    XSession x(XSession::Options{true, screen});
    display = &x;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qputenv("LANGUAGE", "en");
    qputenv("LC_ALL", "en_US.UTF-8");
    // Without a display the test fails in SetUp with the reason, rather than
    // the application failing to start.
    qputenv("QT_QPA_PLATFORM", x.error.isEmpty() ? "xcb" : "offscreen");
    const auto account = readEnvFile("QV_ACCOUNT_ENV");
    qputenv("QUORVANTH_ACCOUNT_API_URL", account.at("QV_ACCOUNT_API_URL").toUtf8());
    qputenv("QUORVANTH_ACCOUNT_CA_FILE", account.at("QV_ACCOUNT_CA_FILE").toUtf8());
    QApplication app(argc, argv);
    nameApplication(app);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    display = nullptr;
    return status;
}

} // namespace quorvanth::testing::road
