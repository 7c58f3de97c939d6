/*
 * Keeps the current step in a static buffer and writes it to stderr when the process dies. Setting
 * a step fills the buffer in normal running, so the handlers need no allocation and no Qt;
 * installing connects them to the sanitizers and to five fatal signals.
 */
#include "walk/crash_journal.h"

#include <QByteArray>

#include <csignal>
#include <cstring>
#include <unistd.h>

// The sanitizers' hooks, present only in a sanitized build.
extern "C" {
// Weak symbols are null when no sanitizer is linked in, which is what install tests.
void __asan_set_error_report_callback(void (*callback)(const char*)) __attribute__((weak));
void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));
}

namespace quorvanth::testing::walk {

namespace {

// The step running now, kept in a fixed buffer that a signal handler may
// write out.
char g_step[1024] = "starting";

void writeLine(const char* head, size_t length)
{
    (void)!::write(STDERR_FILENO, head, length);
    (void)!::write(STDERR_FILENO, g_step, std::strlen(g_step));
    (void)!::write(STDERR_FILENO, "\n", 1);
}

void writeStep()
{
    const char head[] = "\ncontrol walk: the process died during: ";
    writeLine(head, sizeof head - 1);
}

void onSanitizerReport(const char*)
{
    const char head[] = "\ncontrol walk: sanitizer report during: ";
    writeLine(head, sizeof head - 1);
}

void onFatalSignal(int signal)
{
    writeStep();
    // The default action comes back first, so the raised signal ends the process as it would have
    // without this handler.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void CrashJournal::install()
{
    if (__asan_set_error_report_callback)
        __asan_set_error_report_callback(onSanitizerReport);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(writeStep);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, onFatalSignal);
}

void CrashJournal::setStep(const QString& step)
{
    // Cut to 1023 bytes, which leaves room for the closing null.
    const QByteArray text = step.toUtf8().left(sizeof g_step - 1);
    std::memcpy(g_step, text.constData(), size_t(text.size()));
    g_step[text.size()] = '\0';
}

} // namespace quorvanth::testing::walk
