#pragma once

#include "bridge_generated/engine_lib_api.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <any>
#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

namespace quorvanth::bridge {

// Tells a test when the fake engine was called or answered a call, so it can
// wait for the engine's part of a flow instead of turning the event loop.
class FakeEngineActivity : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // After a call was logged, and after a completed call's caller went on.
    void happened();
};

// An engine for the app's tests: every call is logged with its arguments and
// answered from a script. Asynchronous calls complete on a later turn of the
// event loop in call order, or, with manual completion, when and in the order
// the test says. Operations are named as the methods ("listDirectory");
// arguments as the parameters ("host", "port", "path", "keyPath", …; absent
// optionals are null variants). UI thread only. Complete every pending call
// before the fake goes away: a call left pending never resumes its caller.
class FakeEngineApi final : public EngineLibApi
{
public:
    struct Call
    {
        QString operation;
        QVariantMap args;
    };
    // A call's outcome: its value (nothing for operations without a result,
    // or for the operation's default) or the error it raises.
    struct Answer
    {
        std::any value;
        std::exception_ptr error;
    };
    using Handler = std::function<Answer(const Call&)>;

    FakeEngineApi();
    ~FakeEngineApi() override;

    // Scripts. A call takes the oldest once-answer of its operation, else the
    // standing one, else the default: an empty text or list, 0, false, no
    // value, a failed connection test without a message.
    template <class T> void answer(const QString& operation, T value)
    {
        answerWith(operation, [v = std::move(value)](const Call&) { return Answer{v, nullptr}; });
    }
    template <class T> void answerOnce(const QString& operation, T value)
    {
        m_once[operation].push_back(Answer{std::move(value), nullptr});
    }
    template <class E> void fail(const QString& operation, E error)
    {
        answerWith(operation, [e = std::make_exception_ptr(std::move(error))](const Call&) {
            return Answer{{}, e};
        });
    }
    template <class E> void failOnce(const QString& operation, E error)
    {
        m_once[operation].push_back(Answer{{}, std::make_exception_ptr(std::move(error))});
    }
    // A standing answer computed from each call.
    void answerWith(const QString& operation, Handler handler);

    // Completion order of asynchronous calls.
    void setManualCompletion(bool manual) { m_manual = manual; }
    qsizetype pendingCount() const { return m_pending.size(); }
    QStringList pendingOperations() const;
    // Completes the pending call at `index` (in call order) at once.
    void complete(qsizetype index);
    void completeAll();

    // Behaves as the binding before its initialisation: every call fails with
    // EngineStateError and reaches nothing.
    void setUninitialised(bool uninitialised) { m_uninitialised = uninitialised; }

    const QList<Call>& calls() const { return m_calls; }
    const FakeEngineActivity* activity() const { return m_context.get(); }
    QList<Call> callsOf(const QString& operation) const;
    void clearCalls() { m_calls.clear(); }

    QCoro::Task<ConnectionTestResult> testConnection(ConnectionArgs server) override;
    QCoro::Task<ConnectionTestResult> testConnectionWithKey(QString host, int port, QString username,
                                                            QString keyPath,
                                                            std::optional<QString> passphrase) override;
    QCoro::Task<QString> getCurrentDirectory(ConnectionArgs server) override;
    QCoro::Task<QList<ApiFileEntry>> listDirectory(ConnectionArgs server, QString path) override;
    QCoro::Task<void> createDirectory(ConnectionArgs server, QString path) override;
    QCoro::Task<void> deleteFile(ConnectionArgs server, QString path) override;
    QCoro::Task<void> deleteDirectory(ConnectionArgs server, QString path) override;
    QCoro::Task<void> renameItem(ConnectionArgs server, QString oldPath, QString newPath) override;
    QCoro::Task<quint64> uploadFile(ConnectionArgs server, QString localPath, QString remotePath) override;
    QCoro::Task<quint64> downloadFile(ConnectionArgs server, QString remotePath, QString localPath) override;
    QCoro::Task<quint64> uploadFileTracked(ConnectionArgs server, QString localPath, QString remotePath,
                                           quint64 resumeOffset, QString transferId) override;
    QCoro::Task<quint64> downloadFileTracked(ConnectionArgs server, QString remotePath, QString localPath,
                                             quint64 resumeOffset, QString transferId) override;
    QCoro::Task<std::optional<quint64>> getRemoteFileSize(ConnectionArgs server, QString remotePath) override;
    QCoro::Task<ExtractResult> extractArchive(ConnectionArgs server, QString archivePath,
                                              std::optional<QString> destination) override;
    QCoro::Task<SshCommandResult> executeSshCommand(ConnectionArgs server, QString command) override;
    QCoro::Task<SshCommandResult> executeSshCommandCancellable(ConnectionArgs server, QString command,
                                                               QString commandId) override;
    QCoro::Task<void> trustHost(QString host, int port, QString kind, QString fingerprint) override;
    QCoro::Task<void> forgetTrustedHost(QString host, int port, QString kind) override;
    QCoro::Task<quint32> loadTrustedHosts(QList<TrustedHost> hosts) override;
    QCoro::Task<void> clearTrustedHosts() override;

    std::optional<TransferProgress> getTransferProgress(QString transferId) override;
    bool isExtractSupported(QString protocol) override;
    void setConnectionTimeout(qint64 timeout) override;
    bool cancelTransfer(QString transferId) override;
    bool cancelSshCommand(QString commandId) override;

private:
    struct Pending
    {
        QString operation;
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    struct PendingAwaiter
    {
        Pending* pending;
        bool await_ready() const noexcept { return pending->done; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { pending->waiter = waiter; }
        void await_resume() const noexcept {}
    };

    static std::string typeName(const std::type_info& type);
    Answer record(const QString& operation, QVariantMap args);
    std::shared_ptr<Pending> schedule(const QString& operation);
    void finish(std::shared_ptr<Pending> pending);

    // The answer as the operation's result type, or its error raised.
    template <class T> static T resultOf(const QString& operation, const Answer& answer)
    {
        if (answer.error)
            std::rethrow_exception(answer.error);
        if constexpr (std::is_void_v<T>) {
            return;
        } else {
            if (!answer.value.has_value())
                return T{};
            if (const T* value = std::any_cast<T>(&answer.value))
                return *value;
            throw std::logic_error("FakeEngineApi: the answer scripted for " + operation.toStdString() +
                                   " is a " + typeName(answer.value.type()) + ", not a " +
                                   typeName(typeid(T)));
        }
    }

    template <class T> QCoro::Task<T> callAsync(QString operation, QVariantMap args);
    template <class T> T callSync(const QString& operation, QVariantMap args);

    std::map<QString, Handler> m_standing;
    std::map<QString, QList<Answer>> m_once;
    QList<Call> m_calls;
    QList<std::shared_ptr<Pending>> m_pending;
    bool m_manual = false;
    bool m_uninitialised = false;
    // Queued completions die with the fake; it also tells of the activity.
    std::unique_ptr<FakeEngineActivity> m_context;
};

} // namespace quorvanth::bridge
