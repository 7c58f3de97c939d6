#pragma once

#include <QString>

namespace quorvanth::testing::walk {

// Names the step that was running when the process dies of a sanitizer
// report, an abort or a crash, so the failure names the control.
class CrashJournal
{
public:
    static void install();
    static void setStep(const QString& step);
};

} // namespace quorvanth::testing::walk
