/*
 * Drives the trusted-servers screen with coroutines standing in for its loading, forgetting and
 * confirming callbacks. Loading and forgetting work on one in-memory list that the test also
 * holds, and each removal is logged as text. A single test follows the whole path: two hosts are
 * listed, a refused confirmation changes nothing, one host is forgotten, then the rest, with the
 * log and the widgets compared on the way.
 */
#include "features/servers/views/trusted_servers_screen.h"

#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::runTask;

namespace {

struct Store
{
    QList<TrustedHost> hosts;
    QStringList calls;
};

QCoro::Task<QList<TrustedHost>> load(std::shared_ptr<Store> store)
{
    // A copy: GCC 12 moves from the operand of "co_return store->hosts".
    QList<TrustedHost> hosts = store->hosts;
    co_return hosts;
}
// The parameters are values because a coroutine keeps copies of them in its frame; a reference
// could dangle once the task is suspended. The shared pointer likewise keeps the store alive until
// the task ends.
QCoro::Task<void> forget(std::shared_ptr<Store> store, TrustKind kind, QString host, int port)
{
    store->calls << QStringLiteral("forget %1 %2:%3").arg(wireName(kind), host).arg(port);
    store->hosts.removeIf(
        [&](const TrustedHost& h) { return h.kind == kind && h.host == host && h.port == port; });
    co_return;
}
QCoro::Task<void> forgetAll(std::shared_ptr<Store> store)
{
    store->calls << QStringLiteral("forgetAll");
    store->hosts.clear();
    co_return;
}
QCoro::Task<bool> answer(bool yes)
{
    co_return yes;
}

TEST(TrustedServersScreen, ListsForgetsAfterConfirmationAndEmpties)
{
    AppLocalizations::setCurrent(appLocalizationsEn());
    const auto& l10n = appLocalizationsEn();
    auto store = std::make_shared<Store>();
    const Timestamp t = Timestamp::fromMillisecondsSinceEpoch(1767323045000);
    store->hosts = {
        {"web01.example.com", 22, TrustKind::hostKey, "SHA256:abc", t, QStringLiteral("ssh-ed25519")},
        {"ftp.example.org", 21, TrustKind::certificate, "SHA256:def", t, std::nullopt},
    };
    bool confirm = false;
    QStringList asked;
    TrustedServersScreen::Params p;
    p.load = [store] { return load(store); };
    p.forget = [store](TrustKind k, QString h, int port) { return forget(store, k, std::move(h), port); };
    p.forgetAll = [store] { return forgetAll(store); };
    // The answer is read when the screen asks, not when the callback is set, so changing confirm
    // later changes the next answer.
    p.confirm = [&](QWidget*, QVIconId, QString message, QString title) {
        asked << title + ": " + message;
        return answer(confirm);
    };
    TrustedServersScreen screen(p);
    // Gives pending events a turn so that loading can finish before the rows are counted.
    QCoreApplication::processEvents();
    ASSERT_TRUE(screen.shown());
    auto rows = [&] { return screen.findChildren<QWidget*>(QStringLiteral("trustedRow")); };
    ASSERT_EQ(rows().size(), 2);
    EXPECT_EQ(rows()[0]->findChild<QVText*>("trustedTitle")->text(), "web01.example.com:22");
    EXPECT_EQ(rows()[0]->findChild<QVText*>("trustedLabel")->text(), "ssh-ed25519");
    EXPECT_EQ(rows()[0]->findChild<QLabel*>("trustedFingerprint")->text(), "SHA256:abc");
    // This host has no label value, so the widget is expected to be absent rather than empty.
    EXPECT_FALSE(rows()[1]->findChild<QVText*>("trustedLabel"));

    // Cancelled: nothing forgotten.
    rows()[1]->findChild<QVIconButton*>("forgetButton")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(store->calls.isEmpty());
    EXPECT_EQ(asked,
              QStringList{l10n.trust_forget() + ": " + l10n.trust_forgetConfirm("ftp.example.org:21")});

    confirm = true;
    runTask(screen.forgetOne(store->hosts[1]));
    // The certificate kind is logged as tls, the text wireName gives it.
    EXPECT_EQ(store->calls, QStringList{"forget tls ftp.example.org:21"});
    ASSERT_EQ(rows().size(), 1);

    runTask(screen.forgetEverything());
    EXPECT_EQ(store->calls.last(), "forgetAll");
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(screen.findChild<QWidget*>("emptyText")->isVisibleTo(&screen));
}

} // namespace
