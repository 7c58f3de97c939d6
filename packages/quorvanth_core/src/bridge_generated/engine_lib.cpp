/*
 * Connects the app to the engine library. init takes or opens the library, compares content
 * hashes, resolves the entry points, starts messaging and only then sets m_state, the one sign
 * that the binding is ready. Callers hold the Entry object, which looks at m_state on each call
 * and either passes the call to the implementation or fails it. Log lines take a separate path:
 * they arrive on engine threads and are queued to the application's thread for a handler that is
 * shared by the whole process and guarded by a mutex.
 */
#include "bridge_generated/engine_lib.h"

#include "bridge_generated/engine_errors.h"
#include "bridge_generated/engine_lib_api_impl.h"
#include "bridge_generated/engine_runtime.h"
#include "bridge_generated/reply_port_registry.h"

#include <pelarim/reply_codec.hpp>

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace quorvanth::bridge {

namespace {

// The name has no slash, so dlopen looks for it along the loader's search path.
constexpr auto kDefaultLibrary = "libpelarim.so";

template <class T> QCoro::Task<T> notInitialised()
{
    throw EngineStateError(kNotInitialisedMessage);
    // Nothing after the throw runs, but a co_return is what makes this function a coroutine.
    // Without it the exception would escape from the call itself instead of waiting in the task
    // for co_await.
    if constexpr (std::is_void_v<T>)
        co_return;
    else
        co_return T{};
}

void* openDefaultLibrary()
{
    // RTLD_NOW reports unresolved functions here rather than at their first use, and RTLD_LOCAL
    // keeps the library's symbols from being used to resolve those of libraries loaded later.
    void* library = dlopen(kDefaultLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror clears its message when read, so it is called once and the result kept; it may
        // be null.
        const char* reason = dlerror();
        throw EngineLookupError(std::string("cannot open ") + kDefaultLibrary + ": " +
                                (reason ? reason : "not found"));
    }
    return library;
}

// Guards g_logHandler, which setLogHandler replaces while engine threads may be reading it.
std::mutex g_logMutex;
EngineLib::LogHandler g_logHandler;

// Called on engine threads: the line is copied at once and handed to the UI
// thread, so the handler never runs beside the app's own code.
void receiveEngineLog(std::int32_t level, const std::uint8_t* message, intptr_t length)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(message), qsizetype(length));
    EngineLib::LogHandler handler;
    {
        // The handler is copied under the lock and used after its release, so the lock is never
        // held while a line is printed or queued.
        std::lock_guard lock(g_logMutex);
        handler = g_logHandler;
    }
    QCoreApplication* app = QCoreApplication::instance();
    // Without a handler or an application object there is nobody to deliver to: warnings and
    // errors go to qWarning on the calling thread, and a level 1 line is dropped.
    if (!handler || !app) {
        if (level >= 2)
            qWarning("[pelarim] %s", qUtf8Printable(text));
        return;
    }
    // The queued call owns its copies of handler and text, so a line already queued still goes to
    // the old handler after setLogHandler installs another.
    QMetaObject::invokeMethod(
        app, [handler = std::move(handler), level, text] { handler(level, text); }, Qt::QueuedConnection);
}

// Registers the host's post function, starts the engine's messaging and has
// the engine stopped when the application object goes away.
void startEngine(const EngineRuntime& runtime)
{
    // Both functions are stored before messaging starts, so that the engine has them from its
    // first reply or log line on.
    runtime.storePostFunction(&PortRegistry::post);
    runtime.storeLogFunction(&receiveEngineLog);
    if (const std::int32_t status = runtime.initMessaging(); status != 0)
        throw EngineStateError("The engine library " + runtime.description().toStdString() +
                               " could not start its messaging (status " + std::to_string(status) + ")");
    // Registered only after messaging has started; if the runtime gives no callback, nothing is
    // registered.
    if (qvlink_shutdown_fn shutdown = runtime.newShutdownCallback())
        qAddPostRoutine(shutdown);
}

} // namespace

// Exists only after a successful init, so a non-null pointer to it means that both members are
// set. Members are destroyed in reverse order, so the api goes before this reference to the
// runtime.
struct EngineLib::State
{
    std::shared_ptr<const EngineRuntime> runtime;
    std::unique_ptr<EngineLibApiImpl> api;
};

// The operations as callers reach them: forwarded to the engine once the
// binding is initialised, failed with the not-initialised error before.
class EngineLib::Entry final : public EngineLibApi
{
public:
    explicit Entry(EngineLib& lib) : m_lib(lib) {}

    QCoro::Task<ConnectionTestResult> testConnection(ConnectionArgs server) override
    {
        // Like the other asynchronous operations, this names the matching member of EngineLibApi
        // and leaves the check of the binding's state to forward.
        return forward(&EngineLibApi::testConnection, std::move(server));
    }
    QCoro::Task<ConnectionTestResult> testConnectionWithKey(QString host, int port, QString username,
                                                            QString keyPath,
                                                            std::optional<QString> passphrase) override
    {
        return forward(&EngineLibApi::testConnectionWithKey, std::move(host), port, std::move(username),
                       std::move(keyPath), std::move(passphrase));
    }
    QCoro::Task<QString> getCurrentDirectory(ConnectionArgs server) override
    {
        return forward(&EngineLibApi::getCurrentDirectory, std::move(server));
    }
    QCoro::Task<QList<ApiFileEntry>> listDirectory(ConnectionArgs server, QString path) override
    {
        return forward(&EngineLibApi::listDirectory, std::move(server), std::move(path));
    }
    QCoro::Task<void> createDirectory(ConnectionArgs server, QString path) override
    {
        return forward(&EngineLibApi::createDirectory, std::move(server), std::move(path));
    }
    QCoro::Task<void> deleteFile(ConnectionArgs server, QString path) override
    {
        return forward(&EngineLibApi::deleteFile, std::move(server), std::move(path));
    }
    QCoro::Task<void> deleteDirectory(ConnectionArgs server, QString path) override
    {
        return forward(&EngineLibApi::deleteDirectory, std::move(server), std::move(path));
    }
    QCoro::Task<void> renameItem(ConnectionArgs server, QString oldPath, QString newPath) override
    {
        return forward(&EngineLibApi::renameItem, std::move(server), std::move(oldPath), std::move(newPath));
    }
    QCoro::Task<quint64> uploadFile(ConnectionArgs server, QString localPath, QString remotePath) override
    {
        return forward(&EngineLibApi::uploadFile, std::move(server), std::move(localPath),
                       std::move(remotePath));
    }
    QCoro::Task<quint64> downloadFile(ConnectionArgs server, QString remotePath, QString localPath) override
    {
        return forward(&EngineLibApi::downloadFile, std::move(server), std::move(remotePath),
                       std::move(localPath));
    }
    QCoro::Task<quint64> uploadFileTracked(ConnectionArgs server, QString localPath, QString remotePath,
                                           quint64 resumeOffset, QString transferId) override
    {
        return forward(&EngineLibApi::uploadFileTracked, std::move(server), std::move(localPath),
                       std::move(remotePath), resumeOffset, std::move(transferId));
    }
    QCoro::Task<quint64> downloadFileTracked(ConnectionArgs server, QString remotePath, QString localPath,
                                             quint64 resumeOffset, QString transferId) override
    {
        return forward(&EngineLibApi::downloadFileTracked, std::move(server), std::move(remotePath),
                       std::move(localPath), resumeOffset, std::move(transferId));
    }
    QCoro::Task<std::optional<quint64>> getRemoteFileSize(ConnectionArgs server, QString remotePath) override
    {
        return forward(&EngineLibApi::getRemoteFileSize, std::move(server), std::move(remotePath));
    }
    QCoro::Task<ExtractResult> extractArchive(ConnectionArgs server, QString archivePath,
                                              std::optional<QString> destination) override
    {
        return forward(&EngineLibApi::extractArchive, std::move(server), std::move(archivePath),
                       std::move(destination));
    }
    QCoro::Task<SshCommandResult> executeSshCommand(ConnectionArgs server, QString command) override
    {
        return forward(&EngineLibApi::executeSshCommand, std::move(server), std::move(command));
    }
    QCoro::Task<SshCommandResult> executeSshCommandCancellable(ConnectionArgs server, QString command,
                                                               QString commandId) override
    {
        return forward(&EngineLibApi::executeSshCommandCancellable, std::move(server), std::move(command),
                       std::move(commandId));
    }
    QCoro::Task<void> trustHost(QString host, int port, QString kind, QString fingerprint) override
    {
        return forward(&EngineLibApi::trustHost, std::move(host), port, std::move(kind),
                       std::move(fingerprint));
    }
    QCoro::Task<void> forgetTrustedHost(QString host, int port, QString kind) override
    {
        return forward(&EngineLibApi::forgetTrustedHost, std::move(host), port, std::move(kind));
    }
    QCoro::Task<quint32> loadTrustedHosts(QList<TrustedHost> hosts) override
    {
        return forward(&EngineLibApi::loadTrustedHosts, std::move(hosts));
    }
    QCoro::Task<void> clearTrustedHosts() override { return forward(&EngineLibApi::clearTrustedHosts); }

    std::optional<TransferProgress> getTransferProgress(QString transferId) override
    {
        // The synchronous operations have no task to carry an error, so require throws straight
        // from the call.
        return require().getTransferProgress(std::move(transferId));
    }
    bool isExtractSupported(QString protocol) override
    {
        return require().isExtractSupported(std::move(protocol));
    }
    void setConnectionTimeout(qint64 timeout) override { require().setConnectionTimeout(timeout); }
    bool cancelTransfer(QString transferId) override
    {
        return require().cancelTransfer(std::move(transferId));
    }
    bool cancelSshCommand(QString commandId) override
    {
        return require().cancelSshCommand(std::move(commandId));
    }

private:
    // T and Params come from the member pointer, Args from the values passed. They are separate
    // packs because operations take their parameters by value while the arguments arrive as
    // references. For listDirectory, T is QList<ApiFileEntry> and Params are ConnectionArgs and
    // QString.
    template <class T, class... Params, class... Args>
    QCoro::Task<T> forward(QCoro::Task<T> (EngineLibApi::*operation)(Params...), Args&&... args)
    {
        // The state is checked when the call is made, not when the task is awaited: a task created
        // before init fails even if it is awaited afterwards.
        if (!m_lib.m_state)
            return notInitialised<T>();
        // forward is not a coroutine itself; it returns the operation's own task, and the
        // arguments are moved into that operation's parameters.
        return (m_lib.m_state->api.get()->*operation)(std::forward<Args>(args)...);
    }

    EngineLibApi& require()
    {
        if (!m_lib.m_state)
            throw EngineStateError(kNotInitialisedMessage);
        return *m_lib.m_state->api;
    }

    // Stays valid because the EngineLib owns this object and can be neither copied nor moved.
    EngineLib& m_lib;
};

EngineLib& EngineLib::instance()
{
    static EngineLib lib;
    return lib;
}

// The entry is made before any init so that api() has an object to return. It only stores the
// reference here and does not use the half-built EngineLib.
EngineLib::EngineLib() : m_entry(std::make_unique<Entry>(*this)) {}

// Defined here because the unique_ptr members need the complete State and Entry types to delete
// them, and the header only declares those.
EngineLib::~EngineLib() = default;

void EngineLib::setLogHandler(LogHandler handler)
{
    std::lock_guard lock(g_logMutex);
    g_logHandler = std::move(handler);
}

EngineLibApi& EngineLib::api()
{
    // This is the same object before and after init, so a reference taken early starts to work
    // once init succeeds.
    return *m_entry;
}

QCoro::Task<void> EngineLib::init(void* externalLibrary, QString description)
{
    // Being a coroutine, init delivers this and the later exceptions through its task, so a caller
    // that never awaits it does not see them.
    if (m_state)
        throw EngineStateError("The engine binding must not be initialised twice");
    // With a null library the caller's description is replaced too, so that error messages name
    // the library really opened.
    if (!externalLibrary) {
        externalLibrary = openDefaultLibrary();
        description = QLatin1String(kDefaultLibrary);
    }

    auto runtime = std::make_shared<EngineRuntime>(externalLibrary, description);
    // The hash is compared before the entry points are resolved, so a library built from other
    // definitions is reported as such and not as one that lacks a symbol.
    const std::int32_t engineHash = runtime->contentHash();
    if (engineHash != pelarim::wire::kContentHash)
        throw EngineStateError("The engine binding (content hash " +
                               std::to_string(pelarim::wire::kContentHash) + ") and the engine library " +
                               description.toStdString() + " (content hash " + std::to_string(engineHash) +
                               ") were built from different interface definitions; rebuild them together");
    runtime->resolveEntryPoints();

    // Built before the engine is started, so a failure here leaves no engine running. It takes its
    // own share of the runtime, which is why runtime may be moved away below.
    auto api = std::make_unique<EngineLibApiImpl>(PortRegistry::instance(),
                                                  EngineLibWire(externalLibrary, description), runtime);
    startEngine(*runtime);
    // Set last: if an earlier step throws, m_state stays null and init can be called again.
    m_state = std::make_unique<State>(State{std::move(runtime), std::move(api)});
    // The engine declares no initialisers of its own to run here.
    co_return;
}

} // namespace quorvanth::bridge
