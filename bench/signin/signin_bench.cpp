// Sign-in from the client next to the argon2 command-line tool.
//
// A sign-in on a fresh installation: Argon2id of the password (19 MiB, 2
// passes, 1 lane, 32 bytes, salted with the e-mail), the login request (the
// service hashes the received hash again), unlocking the vault key, and the
// first sync of an account holding 100 servers (fetch, decrypt, save each
// server and its password, push the merged list). The reference is the argon2
// tool (Debian package argon2) with the same parameters, run as a process as
// a user would. The runs take turns; medians are printed with the overhead
// beyond Argon2 and its ratio to the 100 ms budget.
//
//   signin_bench [runs] [servers]

#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"
#include "features/auth/providers/auth_provider.h"
#include "features/auth/services/account_api_config.h"
#include "features/auth/services/account_sync_service.h"
#include "features/auth/services/api_service.h"
#include "features/servers/repositories/servers_repository.h"
#include "shared/services/encryption_service.h"
#include "shared/services/key_vault.h"
#include "shared/services/secure_file_storage.h"
#include "shared/services/secure_keychain_service.h"

#include "support/service_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

using namespace quorvanth;

namespace {

// Times a complete login on a newly wired Device against an argon2 process and against the same
// derivation called in-process. The main function starts a local account service, has one Device
// register the account and push the servers, then builds a new Device for each round and checks
// what its login brought in. Asynchronous calls go through run, which blocks until the task ends,
// so the steps stay in strict order. Registration, login and both derivations use this one
// password.
const QString kPassword = QStringLiteral("correct horse battery staple");

// Holds the vault item in memory. Each Device makes its own, so it starts with no item, like a
// fresh installation, and the item is gone with the Device.
class MemoryVault final : public KeyVault
{
public:
    QCoro::Task<std::optional<QString>> read() override
    {
        const std::optional<QString> copy = m_item;
        co_return copy;
    }
    QCoro::Task<void> write(QString value) override
    {
        m_item = value;
        co_return;
    }

private:
    std::optional<QString> m_item;
};

// Lets synchronous code wait for a task while Qt events keep being handled. T cannot be void,
// because the result is kept in an optional; callers with nothing to return wrap their work in a
// coroutine that returns true.
template <class T> T run(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<T> result;
    auto drive = [&]() -> QCoro::Task<void> {
        try {
            result = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto driving = drive();
    // A QCoro task starts at once and may finish inside drive(). The quit() has then already
    // happened with no loop running, and exec() would wait forever.
    if (!done)
        loop.exec();
    // After an exception the result is empty, so the error has to be rethrown before the result is
    // dereferenced.
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

// One installation of the app, wired as the app wires it.
struct Device
{
    Device(const QString& api, const QString& ca)
    {
        boxes = std::make_shared<KeyValueBoxStore>(dir.filePath("boxes"));
        // This pointer shares ownership of the whole store but points at one box, so the box stays
        // valid for as long as the repository holds it.
        auto box = std::shared_ptr<KeyValueBox>(boxes, &boxes->openBox("servers"));
        repository = std::make_shared<ServersRepository>(box, keychain, clock);
        this->api = std::make_shared<ApiService>(AccountApiConfig::make(api, ca), *store, clock, timers,
                                                 ApiService::Options{});
        AccountSyncService::Dependencies sd;
        sd.api = this->api;
        sd.repository = repository;
        sd.encryption = encryption;
        sd.keychain = keychain;
        sd.store = store.get();
        sd.clock = clock;
        sd.timers = timers;
        sync = std::make_shared<AccountSyncService>(std::move(sd));
        AuthNotifier::Dependencies ad;
        ad.api = this->api;
        ad.sync = sync;
        ad.encryption = encryption;
        ad.syncIntervalMinutes = [] { return 0; };
        auth = std::make_shared<AuthNotifier>(std::move(ad));
        // Waits until the notifier has initialized, so a constructed Device is ready for use and
        // this wait stays outside the sign-in timing. The future is a parameter, not a capture, so
        // it lives in the coroutine's own frame.
        run([](QFuture<void> f) -> QCoro::Task<bool> {
            co_await f;
            co_return true;
        }(auth->initialized()));
    }

    // Members are built in this order and destroyed in reverse. The directory comes first so that
    // it outlives what works inside it, and the store precedes the keychain and encryption
    // services, which are constructed from a reference to it.
    QTemporaryDir dir;
    std::unique_ptr<SecureFileStorage> store =
        std::make_unique<SecureFileStorage>(dir.filePath("support"), std::make_shared<MemoryVault>());
    std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<SystemTimerSource> timers = std::make_shared<SystemTimerSource>();
    std::shared_ptr<SecureKeychainService> keychain = std::make_shared<SecureKeychainService>(*store);
    std::shared_ptr<EncryptionService> encryption = std::make_shared<EncryptionService>(*store);
    std::shared_ptr<KeyValueBoxStore> boxes;
    std::shared_ptr<ServersRepository> repository;
    std::shared_ptr<ApiService> api;
    std::shared_ptr<AccountSyncService> sync;
    std::shared_ptr<AuthNotifier> auth;
};

// Measures from before the process starts until it has finished, so process creation counts too.
// The e-mail is the salt, and -k is in KiB: 19 * 1024 = 19456.
double argon2Tool(const QString& email)
{
    QProcess tool;
    QElapsedTimer timer;
    timer.start();
    tool.start("argon2", {email, "-id", "-t", "2", "-k", "19456", "-p", "1", "-l", "32", "-r"});
    tool.write(kPassword.toUtf8());
    // The tool reads the password from standard input up to its end, so without closing the
    // channel it would keep waiting.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
        std::fprintf(stderr, "argon2 failed: %s\n", tool.readAllStandardError().constData());
        std::exit(1);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// Sorts its own copy, so the caller's order is kept. With an even count it averages the middle
// two: 10, 20, 30, 40 gives 25. The list must not be empty, which the minimum of one run ensures.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int serverCount = argc > 2 ? std::max(0, std::atoi(argv[2])) : 100;

    QTemporaryDir data;
    // Every round signs in to the same account, so the hourly limits are set far above what a
    // benchmark run uses.
    account::test::ServiceProcess service(
        ACCOUNT_SERVICE_EXE, {"serve", "--data-dir", data.filePath("account").toStdString(), "--quiet",
                              "--sign-ins-per-hour", "1000000", "--bodies-per-hour", "1000000"});
    const QString api = QString::fromStdString(service.apiUrl);
    const QString ca = QString::fromStdString(service.caFile.string());
    const QString email = QStringLiteral("bench@example.com");

    {
        // The account: registered on one device that saves the servers and
        // pushes them in one sync.
        Device seed(api, ca);
        if (!run(seed.auth->registerAccount(email, std::nullopt, kPassword))) {
            std::fprintf(stderr, "registration failed\n");
            return 1;
        }
        for (int i = 0; i < serverCount; ++i) {
            ServerModel s;
            // Consecutive numbers keep the ids distinct. The password is derived from the id, so
            // server 3 has id 1767000000003 and password pw-1767000000003, and the check after
            // each sign-in can rebuild it.
            s.id = QString::number(1767000000000LL + i);
            s.name = QStringLiteral("Server %1").arg(i);
            s.host = QStringLiteral("host%1.example.net").arg(i);
            s.port = 22;
            s.username = QStringLiteral("deploy");
            s.createdAt = Timestamp::fromMillisecondsSinceEpoch(1767000000000LL, true);
            s.updatedAt = s.createdAt;
            run([](Device& d, ServerModel s) -> QCoro::Task<bool> {
                co_await d.keychain->storePassword(s.id, QStringLiteral("pw-") + s.id);
                co_await d.repository->saveServer(s);
                co_return true;
            }(seed, s));
        }
        const SyncResult pushed = run(seed.sync->syncServers());
        if (!pushed.success) {
            std::fprintf(stderr, "seeding failed: %s\n", qPrintable(pushed.error.value_or(QString())));
            return 1;
        }
    }

    std::vector<double> signIns, tool, inProcess;
    for (int i = 0; i < runs; ++i) {
        // Turns: the tool first on even runs, the client first on odd ones.
        if (i % 2 == 0)
            tool.push_back(argon2Tool(email));
        {
            // Built before the timer starts, so wiring and initialization are not measured. Its
            // directory and vault are new, so nothing from an earlier round is reused.
            Device device(api, ca);
            QElapsedTimer timer;
            timer.start();
            const bool ok = run(device.auth->login(email, kPassword));
            signIns.push_back(double(timer.nsecsElapsed()) / 1e6);
            // Read after the time is taken. Finding the full number of servers here shows that the
            // measured login included the first sync, and the last server's password is compared
            // as a sample. The isEmpty test matters when the benchmark is run with 0 servers, as
            // last() needs an element.
            const auto saved = run(device.repository->getAllServers());
            if (!ok || saved.size() != serverCount ||
                (!saved.isEmpty() && run(device.keychain->getPassword(saved.last().id)) !=
                                         QStringLiteral("pw-") + saved.last().id)) {
                std::fprintf(stderr, "sign-in %d failed: %s (%lld servers)\n", i,
                             qPrintable(device.auth->state().error.value_or(QString())),
                             (long long)saved.size());
                return 1;
            }
        }
        if (i % 2 == 1)
            tool.push_back(argon2Tool(email));
        QElapsedTimer timer;
        timer.start();
        // The same derivation without a separate process. It has its own output line and does not
        // enter the overhead.
        run(EncryptionService::deriveMasterKey(kPassword, email));
        inProcess.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    const double signIn = median(signIns);
    const double argon = median(tool);
    std::printf("sign-in with first sync of %d servers, median of %d: %.1f ms\n", serverCount, runs, signIn);
    std::printf("argon2 tool (-id -t 2 -k 19456 -p 1 -l 32), median: %.1f ms\n", argon);
    std::printf("Argon2id in the client alone, median: %.1f ms\n", median(inProcess));
    // The difference of two medians, not the median of per-round differences. With 130 ms and 90
    // ms it prints 40.0 ms and 0.40x; it turns negative if the tool is slower.
    std::printf("overhead beyond the argon2 tool: %.1f ms (%.2fx of the 100 ms budget)\n", signIn - argon,
                (signIn - argon) / 100.0);
    return 0;
}
