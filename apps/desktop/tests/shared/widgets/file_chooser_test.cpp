#include "shared/widgets/file_chooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/run_task.h"

using namespace quorvanth;
using quorvanth::testing::runTask;

namespace {

// A dialog that never asks the desktop: the answers below come from the test.
QFileDialog* dialog()
{
    auto* d = new QFileDialog;
    d->setOption(QFileDialog::DontUseNativeDialog);
    return d;
}

} // namespace

// The window is never blocked: the chooser returns to the event loop while
// the dialog is open, and answers once it is chosen, cancelled or gone.
TEST(FileChooserTest, AnswersThePathsChosenOrNoneWhenCancelledOrGone)
{
    struct Case
    {
        const char* name;
        std::function<void(QFileDialog*)> close;
        QStringList expected;
    };
    const QList<Case> cases{
        {"chosen",
         [](QFileDialog* d) {
             Q_EMIT d->filesSelected({QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")});
         },
         {QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")}},
        {"cancelled", [](QFileDialog* d) { d->reject(); }, {}},
        {"gone", [](QFileDialog* d) { delete d; }, {}},
    };
    for (const Case& c : cases) {
        QFileDialog* d = dialog();
        QPointer<QFileDialog> guard(d);
        bool openWhileWaiting = false;
        QTimer::singleShot(0, [&] {
            openWhileWaiting = guard && guard->isVisible();
            if (guard)
                c.close(guard);
        });
        EXPECT_EQ(runTask(chooseFiles(d)), c.expected) << c.name;
        EXPECT_TRUE(openWhileWaiting) << c.name;
        delete guard.data();
    }
}
