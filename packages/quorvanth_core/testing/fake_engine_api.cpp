/*
 * Plays the engine's part by recording calls and giving prepared answers. Each operation packs its
 * arguments into a map and passes them to callAsync or callSync, which refuse the call while
 * m_uninitialised is set and otherwise let record store it and pick the answer. An asynchronous
 * call then waits in m_pending until finish resumes it, from a queued event, which m_manual turns
 * off, or from complete or completeAll. Synchronous calls never enter that list.
 */
#include "fake_engine_api.h"

#include "bridge_generated/engine_errors.h"

#include <QMetaObject>

#include <cxxabi.h>

#include <cstdlib>

namespace quorvanth::bridge {

namespace {

// An absent text becomes an invalid QVariant, so a recorded call still tells it apart from an
// empty string.
QVariant optional(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant();
}

QVariantMap connection(const ConnectionArgs& server)
{
    return {{QStringLiteral("host"), server.host},
            {QStringLiteral("port"), server.port},
            {QStringLiteral("protocol"), server.protocol},
            {QStringLiteral("username"), server.username},
            {QStringLiteral("password"), server.password},
            {QStringLiteral("keyPath"), optional(server.keyPath)},
            {QStringLiteral("keyPassphrase"), optional(server.keyPassphrase)}};
}

// Works on its own copy of the map. A key that is already present is overwritten, so an extra
// argument named like a connection field would replace it.
QVariantMap with(QVariantMap args, std::initializer_list<std::pair<QString, QVariant>> more)
{
    for (const auto& [key, value] : more)
        args.insert(key, value);
    return args;
}

} // namespace

// The context object has two uses: it emits happened, and it is the receiver of the queued
// completions in schedule.
FakeEngineApi::FakeEngineApi() : m_context(std::make_unique<FakeEngineActivity>()) {}

FakeEngineApi::~FakeEngineApi() = default;

// The handler answers every later call of the operation that finds no one-time answer queued in
// m_once. Setting another one replaces it.
void FakeEngineApi::answerWith(const QString& operation, Handler handler)
{
    m_standing[operation] = std::move(handler);
}

std::string FakeEngineApi::typeName(const std::type_info& type)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence the free below once the text is
    // copied. On failure the mangled name is used, and freeing a null pointer does nothing.
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    return name;
}

// Lists the waiting calls oldest first, with repeats, so a position in this list is the index that
// complete expects.
QStringList FakeEngineApi::pendingOperations() const
{
    QStringList names;
    for (const auto& pending : m_pending)
        names << pending->operation;
    return names;
}

// Later calls move down after each completion. With A, B and C waiting, complete(1) finishes B,
// and a second complete(1) then finishes C.
void FakeEngineApi::complete(qsizetype index)
{
    if (index < 0 || index >= m_pending.size())
        throw std::out_of_range("FakeEngineApi: no pending call at that index");
    finish(m_pending.at(index));
}

void FakeEngineApi::completeAll()
{
    // The list is read afresh on each round because resumed code may start further calls; those
    // are finished here too.
    while (!m_pending.isEmpty())
        finish(m_pending.first());
}

QList<FakeEngineApi::Call> FakeEngineApi::callsOf(const QString& operation) const
{
    QList<Call> found;
    for (const Call& call : m_calls) {
        if (call.operation == operation)
            found << call;
    }
    return found;
}

// One-time answers are used up first, in the order they were queued, then the standing handler is
// asked. With neither, the answer stays default-constructed. The call is stored before the handler
// runs, so the handler can already find it in m_calls.
FakeEngineApi::Answer FakeEngineApi::record(const QString& operation, QVariantMap args)
{
    m_calls.push_back({operation, std::move(args)});
    const Call& call = m_calls.last();
    Answer answer;
    if (auto once = m_once.find(operation); once != m_once.end() && !once->second.isEmpty())
        answer = once->second.takeFirst();
    else if (auto standing = m_standing.find(operation); standing != m_standing.end())
        answer = standing->second(call);
    // For an asynchronous call this fires before schedule, so a directly connected listener sees
    // the recorded call but not yet its pending entry.
    Q_EMIT m_context->happened();
    return answer;
}

std::shared_ptr<FakeEngineApi::Pending> FakeEngineApi::schedule(const QString& operation)
{
    auto pending = std::make_shared<Pending>();
    pending->operation = operation;
    m_pending.push_back(pending);
    if (!m_manual) {
        // Queuing makes the call complete on a later turn of the event loop instead of inside the
        // caller. With m_context as receiver, Qt drops the event once that object is destroyed, so
        // the captured this is not used after the fake is gone.
        QMetaObject::invokeMethod(
            m_context.get(), [this, pending] { finish(pending); }, Qt::QueuedConnection);
    }
    return pending;
}

// The pointer is taken by value because removeOne drops the list's reference and the resumed
// coroutine may drop its own, yet pending is still needed in between.
void FakeEngineApi::finish(std::shared_ptr<Pending> pending)
{
    // A call finished early through complete still has its queued event coming; that second
    // attempt ends here.
    if (pending->done)
        return;
    // The call leaves the list and is marked done before the resume, so resumed code that looks at
    // or completes pending calls no longer meets this one.
    m_pending.removeOne(pending);
    pending->done = true;
    if (pending->waiter)
        pending->waiter.resume();
    Q_EMIT m_context->happened();
}

// The parameters are taken by value because they must live in the coroutine frame: operation is
// read again after the suspension, when a caller's reference could be dangling.
template <class T> QCoro::Task<T> FakeEngineApi::callAsync(QString operation, QVariantMap args)
{
    // Thrown inside a coroutine, this error is kept in the task and reaches the caller on
    // co_await; callSync throws it directly.
    if (m_uninitialised)
        throw EngineStateError(kNotInitialisedMessage);
    // The answer is fixed here, at the time of the call. Changing the handler while the call is
    // pending has no effect on it.
    const Answer answer = record(operation, std::move(args));
    // This local shared pointer keeps the entry alive for the awaiter, which holds only a raw
    // pointer.
    const std::shared_ptr<Pending> pending = schedule(operation);
    co_await PendingAwaiter{pending.get()};
    co_return resultOf<T>(operation, answer);
}

// Runs to the end in the caller's stack, so manual mode does not hold it back. No suspension
// occurs, which is why a reference to the operation name is enough here.
template <class T> T FakeEngineApi::callSync(const QString& operation, QVariantMap args)
{
    if (m_uninitialised)
        throw EngineStateError(kNotInitialisedMessage);
    return resultOf<T>(operation, record(operation, std::move(args)));
}

QCoro::Task<ConnectionTestResult> FakeEngineApi::testConnection(ConnectionArgs server)
{
    return callAsync<ConnectionTestResult>(QStringLiteral("testConnection"), connection(server));
}

// Builds its own map instead of using connection, so the record has no protocol or password key,
// and the passphrase is stored as passphrase, not keyPassphrase.
QCoro::Task<ConnectionTestResult> FakeEngineApi::testConnectionWithKey(QString host, int port,
                                                                       QString username, QString keyPath,
                                                                       std::optional<QString> passphrase)
{
    return callAsync<ConnectionTestResult>(QStringLiteral("testConnectionWithKey"),
                                           {{QStringLiteral("host"), host},
                                            {QStringLiteral("port"), port},
                                            {QStringLiteral("username"), username},
                                            {QStringLiteral("keyPath"), keyPath},
                                            {QStringLiteral("passphrase"), optional(passphrase)}});
}

QCoro::Task<QString> FakeEngineApi::getCurrentDirectory(ConnectionArgs server)
{
    return callAsync<QString>(QStringLiteral("getCurrentDirectory"), connection(server));
}

QCoro::Task<QList<ApiFileEntry>> FakeEngineApi::listDirectory(ConnectionArgs server, QString path)
{
    return callAsync<QList<ApiFileEntry>>(QStringLiteral("listDirectory"),
                                          with(connection(server), {{QStringLiteral("path"), path}}));
}

QCoro::Task<void> FakeEngineApi::createDirectory(ConnectionArgs server, QString path)
{
    return callAsync<void>(QStringLiteral("createDirectory"),
                           with(connection(server), {{QStringLiteral("path"), path}}));
}

QCoro::Task<void> FakeEngineApi::deleteFile(ConnectionArgs server, QString path)
{
    return callAsync<void>(QStringLiteral("deleteFile"),
                           with(connection(server), {{QStringLiteral("path"), path}}));
}

QCoro::Task<void> FakeEngineApi::deleteDirectory(ConnectionArgs server, QString path)
{
    return callAsync<void>(QStringLiteral("deleteDirectory"),
                           with(connection(server), {{QStringLiteral("path"), path}}));
}

QCoro::Task<void> FakeEngineApi::renameItem(ConnectionArgs server, QString oldPath, QString newPath)
{
    return callAsync<void>(QStringLiteral("renameItem"),
                           with(connection(server), {{QStringLiteral("oldPath"), oldPath},
                                                     {QStringLiteral("newPath"), newPath}}));
}

QCoro::Task<quint64> FakeEngineApi::uploadFile(ConnectionArgs server, QString localPath, QString remotePath)
{
    return callAsync<quint64>(QStringLiteral("uploadFile"),
                              with(connection(server), {{QStringLiteral("localPath"), localPath},
                                                        {QStringLiteral("remotePath"), remotePath}}));
}

// The remote path comes first here and the local one first in uploadFile. Both are QString, so a
// swap compiles and shows up only in the recorded arguments.
QCoro::Task<quint64> FakeEngineApi::downloadFile(ConnectionArgs server, QString remotePath, QString localPath)
{
    return callAsync<quint64>(QStringLiteral("downloadFile"),
                              with(connection(server), {{QStringLiteral("remotePath"), remotePath},
                                                        {QStringLiteral("localPath"), localPath}}));
}

// The transfer id is merely recorded. Nothing links it to getTransferProgress or cancelTransfer,
// whose answers have to be prepared separately.
QCoro::Task<quint64> FakeEngineApi::uploadFileTracked(ConnectionArgs server, QString localPath,
                                                      QString remotePath, quint64 resumeOffset,
                                                      QString transferId)
{
    return callAsync<quint64>(QStringLiteral("uploadFileTracked"),
                              with(connection(server), {{QStringLiteral("localPath"), localPath},
                                                        {QStringLiteral("remotePath"), remotePath},
                                                        {QStringLiteral("resumeOffset"), resumeOffset},
                                                        {QStringLiteral("transferId"), transferId}}));
}

QCoro::Task<quint64> FakeEngineApi::downloadFileTracked(ConnectionArgs server, QString remotePath,
                                                        QString localPath, quint64 resumeOffset,
                                                        QString transferId)
{
    return callAsync<quint64>(QStringLiteral("downloadFileTracked"),
                              with(connection(server), {{QStringLiteral("remotePath"), remotePath},
                                                        {QStringLiteral("localPath"), localPath},
                                                        {QStringLiteral("resumeOffset"), resumeOffset},
                                                        {QStringLiteral("transferId"), transferId}}));
}

QCoro::Task<std::optional<quint64>> FakeEngineApi::getRemoteFileSize(ConnectionArgs server,
                                                                     QString remotePath)
{
    return callAsync<std::optional<quint64>>(
        QStringLiteral("getRemoteFileSize"),
        with(connection(server), {{QStringLiteral("remotePath"), remotePath}}));
}

QCoro::Task<ExtractResult> FakeEngineApi::extractArchive(ConnectionArgs server, QString archivePath,
                                                         std::optional<QString> destination)
{
    return callAsync<ExtractResult>(
        QStringLiteral("extractArchive"),
        with(connection(server), {{QStringLiteral("archivePath"), archivePath},
                                  {QStringLiteral("destination"), optional(destination)}}));
}

QCoro::Task<SshCommandResult> FakeEngineApi::executeSshCommand(ConnectionArgs server, QString command)
{
    QVariantMap args = with(connection(server), {{QStringLiteral("command"), command}});
    // The map starts from the full connection, so the protocol is taken out again; the recorded
    // arguments of both SSH commands have no such key.
    args.remove(QStringLiteral("protocol"));
    return callAsync<SshCommandResult>(QStringLiteral("executeSshCommand"), std::move(args));
}

QCoro::Task<SshCommandResult> FakeEngineApi::executeSshCommandCancellable(ConnectionArgs server,
                                                                          QString command, QString commandId)
{
    QVariantMap args = with(connection(server),
                            {{QStringLiteral("command"), command}, {QStringLiteral("commandId"), commandId}});
    args.remove(QStringLiteral("protocol"));
    return callAsync<SshCommandResult>(QStringLiteral("executeSshCommandCancellable"), std::move(args));
}

QCoro::Task<void> FakeEngineApi::trustHost(QString host, int port, QString kind, QString fingerprint)
{
    return callAsync<void>(QStringLiteral("trustHost"), {{QStringLiteral("host"), host},
                                                         {QStringLiteral("port"), port},
                                                         {QStringLiteral("kind"), kind},
                                                         {QStringLiteral("fingerprint"), fingerprint}});
}

QCoro::Task<void> FakeEngineApi::forgetTrustedHost(QString host, int port, QString kind)
{
    return callAsync<void>(
        QStringLiteral("forgetTrustedHost"),
        {{QStringLiteral("host"), host}, {QStringLiteral("port"), port}, {QStringLiteral("kind"), kind}});
}

QCoro::Task<quint32> FakeEngineApi::loadTrustedHosts(QList<TrustedHost> hosts)
{
    // The whole list is stored as one QVariant holding QList<TrustedHost>, so a reader must ask
    // for exactly that type to get the hosts back.
    return callAsync<quint32>(QStringLiteral("loadTrustedHosts"),
                              {{QStringLiteral("hosts"), QVariant::fromValue(hosts)}});
}

QCoro::Task<void> FakeEngineApi::clearTrustedHosts()
{
    return callAsync<void>(QStringLiteral("clearTrustedHosts"), {});
}

std::optional<TransferProgress> FakeEngineApi::getTransferProgress(QString transferId)
{
    return callSync<std::optional<TransferProgress>>(QStringLiteral("getTransferProgress"),
                                                     {{QStringLiteral("transferId"), transferId}});
}

bool FakeEngineApi::isExtractSupported(QString protocol)
{
    return callSync<bool>(QStringLiteral("isExtractSupported"), {{QStringLiteral("protocol"), protocol}});
}

void FakeEngineApi::setConnectionTimeout(qint64 timeout)
{
    callSync<void>(QStringLiteral("setConnectionTimeout"), {{QStringLiteral("timeout"), timeout}});
}

// By itself this records the request and returns the prepared answer. A pending transfer with the
// same id goes on waiting until it is finished like any other call.
bool FakeEngineApi::cancelTransfer(QString transferId)
{
    return callSync<bool>(QStringLiteral("cancelTransfer"), {{QStringLiteral("transferId"), transferId}});
}

bool FakeEngineApi::cancelSshCommand(QString commandId)
{
    return callSync<bool>(QStringLiteral("cancelSshCommand"), {{QStringLiteral("commandId"), commandId}});
}

} // namespace quorvanth::bridge
