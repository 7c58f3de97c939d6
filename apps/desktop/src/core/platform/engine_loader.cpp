/*
 * Loads the engine by trying candidates one after another until one opens and initialises.
 * defaultEngineCandidates() only builds closures; a library is opened when initEngine() awaits its
 * closure, so a later candidate is touched only after the earlier ones have thrown.
 */
#include "core/platform/engine_loader.h"

#include "core/errors/exception_text.h"
#include "core/utils/log_categories.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <stdexcept>

namespace quorvanth {

// The list is taken by value so that it lives in this coroutine's frame: a load closure's captures
// are still read after its own coroutine has been suspended.
QCoro::Task<bool> initEngine(std::vector<EngineCandidate> candidates)
{
    QString lastError = QStringLiteral("no engine candidate");
    for (const EngineCandidate& candidate : candidates) {
        try {
            co_await candidate.load();
            co_return true;
        } catch (...) {
            lastError = exceptionText(std::current_exception());
        }
    }
    qCWarning(qvEngine).noquote() << QStringLiteral("engine failed to load: ") + lastError;
    co_return false;
}

namespace {

EngineCandidate openCandidate(const QString& fileName, EngineBindingInit init)
{
    return {fileName, [fileName, init]() -> QCoro::Task<void> {
                const QByteArray name = QFile::encodeName(fileName);
                // RTLD_NOW resolves the symbols during the call, so a library with unresolved ones
                // fails here and the next candidate gets its turn.
                void* handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
                if (!handle)
                    throw std::runtime_error(std::string("cannot open ") + name.constData() + ": " +
                                             dlerror());
                try {
                    co_await init(handle, fileName);
                } catch (...) {
                    // A failed candidate leaves nothing behind; the binding stays uninitialised.
                    dlclose(handle);
                    throw;
                }
            }};
}

} // namespace

std::vector<EngineCandidate> defaultEngineCandidates(const QString& executableDir, EngineBindingInit init)
{
    std::vector<EngineCandidate> candidates;
    // An executable directory of "/opt/app/bin" gives "/opt/app/lib/libpelarim.so".
    const QString bundled =
        QDir::cleanPath(executableDir + QStringLiteral("/../lib/") + QLatin1String(kEngineLibraryName));
    if (QFileInfo(bundled).isFile())
        candidates.push_back(openCandidate(bundled, init));
    candidates.push_back(openCandidate(QLatin1String(kEngineLibraryName), init));
    return candidates;
}

} // namespace quorvanth
