/*
 * Checks the window shown when start-up fails, once per language and closing key. Each pass builds
 * a window, compares its texts with the localizations looked up for the same language, measures
 * the wrapped texts, then sends the key and waits for the window to be destroyed. After the passes
 * an event loop is run to show that closing the windows left the process's loops usable.
 */
#include "app/startup_failure_window.h"

#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_text.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// An absent widget gives "(missing)", so the comparison fails with a readable text instead of
// dereferencing null.
QString textOf(const QWidget* window, const char* name)
{
    const auto* text = window->findChild<QVText*>(QString::fromLatin1(name));
    return text ? text->text() : QStringLiteral("(missing)");
}

} // namespace

TEST(StartupFailureWindowTest, SpeaksTheLanguageWithKitControlsAndClosesOnEnterOrEscape)
{
    // This flag belongs to the whole process, so its value is put back after the loop for the
    // tests that follow.
    const bool quitOnLastWindow = QApplication::quitOnLastWindowClosed();
    struct Case
    {
        const char* language;
        Qt::Key key;
    };
    const Case cases[] = {{"en", Qt::Key_Escape}, {"fr", Qt::Key_Return}, {"ja", Qt::Key_Enter}};
    // The tags must appear literally, and the length forces a wrap at the 500 pixels set below.
    const QString detail = QStringLiteral("Could not open data file /x/<b>settings</b>.sqlite: a detail long "
                                          "enough to need a second line in a window 500 pixels wide");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const AppLocalizations& l10n = lookupAppLocalizations(QString::fromLatin1(c.language));
        // QPointer turns null when the window is destroyed, which is how closing is detected
        // further down.
        QPointer<StartupFailureWindow> window =
            new StartupFailureWindow(detail, QStringLiteral("/x"), QString::fromLatin1(c.language));
        window->resize(500, 800);
        window->show();
        EXPECT_EQ(textOf(window, "startupFailureTitle"), l10n.app_startupFailed_title());
        EXPECT_EQ(textOf(window, "startupFailureDetail"), detail) << "outside text shown as it is";
        EXPECT_EQ(textOf(window, "startupFailureFolder"), l10n.app_startupFailed_folder("/x"));
        // Layout requests are posted, so without this the heights below would be measured before
        // the layout had run.
        QCoreApplication::sendPostedEvents(); // layout
        for (const auto* text : window->findChildren<QVText*>()) {
            SCOPED_TRACE(text->objectName().toStdString());
            EXPECT_GE(text->height(), text->heightForWidth(text->width()))
                << "a long text takes the lines it needs";
        }
        auto* quit = window->findChild<QVButton*>("startupFailureQuit");
        ASSERT_NE(quit, nullptr);
        EXPECT_EQ(quit->label(), l10n.app_startupFailed_quit());

        QTest::keyClick(window, c.key);
        // Deferred deletes normally wait for an event loop and none runs here, so they are asked
        // for by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull()) << "the key closes the window";
        // Does nothing when the window is already gone; otherwise it frees it before the next
        // case.
        delete window.data();
    }
    QApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    // Ending the process is start-up's decision, not the window's: a window
    // that asked the application to exit would make every later event loop
    // of this process return at once.
    QEventLoop loop;
    // The 7 can only come from this timer, so a loop that returned early would give another value.
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 7) << "the process's event loops still run";
}
