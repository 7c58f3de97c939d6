#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <vector>

namespace quorvanth {

// One way to load the engine: opens the library (by full path or bare name)
// and initialises the binding with it; throws on failure. Nothing happens
// until the candidate is tried.
struct EngineCandidate
{
    QString description;
    std::function<QCoro::Task<void>()> load;
};

// Initialises the binding with an opened library handle; throws on failure.
using EngineBindingInit = std::function<QCoro::Task<void>(void* handle, const QString& description)>;

inline constexpr auto kEngineLibraryName = "libpelarim.so";

// Tries the candidates in order; the first that loads wins (true). When all
// fail, logs the last error once and answers false.
QCoro::Task<bool> initEngine(std::vector<EngineCandidate> candidates);

// `<exe dir>/../lib/libpelarim.so` when that file exists, then the bare name
// for the dynamic loader to resolve.
std::vector<EngineCandidate> defaultEngineCandidates(const QString& executableDir, EngineBindingInit init);

} // namespace quorvanth
