/*
 * Checks that engine candidates are tried in order until one loads, and that a library in the lib
 * directory next to the program's bin comes before the bare name. Scripted candidates record each
 * attempt and fail on demand; the default ones run against a temporary directory tree. Failures
 * stay quiet until the last candidate has failed, and then one line carries that last error.
 */
#include "core/platform/engine_loader.h"

#include "support/log_capture.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvanth;
using quorvanth::testing::LogCapture;

namespace {

// Builds a candidate that notes its name in tried and then loads, or throws when error is set. The
// note comes first, so failed attempts count too. The coroutine reads its captures from the
// closure, so the candidate must outlive the run, and so must the list behind tried.
EngineCandidate candidate(QString name, QStringList* tried, QString error = {})
{
    return {name, [=]() -> QCoro::Task<void> {
                *tried << name;
                if (!error.isEmpty())
                    throw std::runtime_error(error.toStdString());
                co_return;
            }};
}

} // namespace

TEST(EngineLoaderTest, FirstCandidateThatLoadsWins)
{
    struct Case
    {
        const char* name;
        std::vector<QString> errors; // per candidate; empty = loads
        bool expected;
        int tried;
        QStringList log;
    };
    const Case cases[] = {
        {"bundled loads", {"", ""}, true, 1, {}},
        {"bundled fails, bare name loads", {"bad hash", ""}, true, 2, {}},
        {"both fail: one line with the last error",
         {"bad hash", "cannot open libpelarim.so"},
         false,
         2,
         {"engine failed to load: cannot open libpelarim.so"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture captured;
        QStringList tried;
        std::vector<EngineCandidate> candidates;
        // Candidates are named by index. In the first case just "0" is tried, since a success
        // stops the search; in the third both are, and "bad hash" from the first never reaches the
        // log.
        for (size_t i = 0; i < c.errors.size(); ++i)
            candidates.push_back(candidate(QString::number(i), &tried, c.errors[i]));
        const bool loaded = QCoro::waitFor(initEngine(std::move(candidates)));
        EXPECT_EQ(loaded, c.expected) << c.name;
        EXPECT_EQ(tried.size(), c.tried) << c.name;
        EXPECT_EQ(captured.lines(), c.log) << c.name;
    }
}

TEST(EngineLoaderTest, DefaultCandidatesPreferTheLibraryBesideTheProgram)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath("bin");
    QDir(root.path()).mkpath("lib");
    const QString exeDir = root.path() + "/bin";
    // Does nothing and cannot fail, so the failure at the end can come only from opening the
    // library.
    auto init = [](void*, const QString&) -> QCoro::Task<void> { co_return; };

    EXPECT_EQ(defaultEngineCandidates(exeDir, init).size(), 1u)
        << "only the bare name when nothing is bundled";

    QFile lib(root.path() + "/lib/libpelarim.so");
    ASSERT_TRUE(lib.open(QIODevice::WriteOnly));
    lib.write("not a library");
    lib.close();
    const auto candidates = defaultEngineCandidates(exeDir, init);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].description, root.path() + "/lib/libpelarim.so");
    EXPECT_EQ(candidates[1].description, "libpelarim.so");

    // A file that is no library fails to open, with the loader's reason.
    LogCapture captured;
    // Passed alone, so that the bare name cannot succeed with a library installed on the system.
    EXPECT_FALSE(QCoro::waitFor(initEngine({candidates[0]})));
    ASSERT_EQ(captured.lines().size(), 1);
    EXPECT_TRUE(captured.lines()[0].startsWith("engine failed to load: cannot open "))
        << captured.lines()[0].toStdString();
}
