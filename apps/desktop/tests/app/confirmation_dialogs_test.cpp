// Every confirmation the app asks for, opened through the code that asks it,
// in every language on a wide and on a phone-sized window: each shows its
// whole text.

#include "app/screen_wrappers/browser_dialogs.h"
#include "app/screen_wrappers/server_screen_support.h"
#include "app/screen_wrappers/settings_screen_wrapper.h"
#include "core/layout/overlay_host.h"
#include "core/theme/qv_motion.h"
#include "features/browser/views/entry_dialogs.h"
#include "features/settings/widgets/account_sections.h"
#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"
#include "shared/widgets/qv_confirm_dialog.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_text.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvanth;

namespace {

// A long name with no place to break it, as files are often named.
const QString kFileName =
    QStringLiteral("quarterly-report-2026-final-version-with-the-appendix-and-notes.pdf");

// Both parts are functions, so building a row opens no dialog and looks up no text. The test calls
// them only after it has set the language, and the dialog and the expected texts then come from
// the same one.
struct Confirmation
{
    const char* what;
    // Opens the dialog over `context`; the task ends when it is closed.
    std::function<QCoro::Task<void>(QWidget* context)> open;
    // The texts the dialog must show whole, in the current language.
    std::function<QStringList(const AppLocalizations&)> texts;
};

// The askers return different results (a decision, a yes or no), but a table row needs one type.
// Awaiting the task and dropping its result turns each into Task<void>. The task is taken by
// value, so it lives in this coroutine's frame for as long as the dialog is open.
template <class T> QCoro::Task<void> ignore(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Forgetting, cancelling, clearing and stopping are asked by their screens
// through the kit's confirmation with these texts.
Confirmation kitConfirmation(const char* what, std::function<QString(const AppLocalizations&)> message,
                             std::function<QString(const AppLocalizations&)> title)
{
    // The two text functions are copied into both lambdas, because the row is used long after this
    // call's parameters are gone.
    return {what,
            [message, title](QWidget* context) {
                const AppLocalizations& l10n = AppLocalizations::of(context);
                return ignore(
                    QVConfirmDialog::show(context, QVIconId::deleteOutline, message(l10n), title(l10n)));
            },
            [message, title](const AppLocalizations& l10n) {
                return QStringList{title(l10n), message(l10n)};
            }};
}

// Each row uses the same sample in `open` and in `texts`, for instance "Production" or kFileName.
// Change one without the other and the test reports the text as not shown.
std::vector<Confirmation> confirmations()
{
    using L = const AppLocalizations&;
    std::vector<Confirmation> all{
        {"sign out", [](QWidget* c) { return ignore(confirmSignOut(c)); },
         [](L l) {
             return QStringList{l.auth_logout_confirmTitle(), l.auth_logout_confirmMessage()};
         }},
        {"delete server",
         [](QWidget* c) { return ignore(confirmServerDeletion(c, QStringLiteral("Production"))); },
         [](L l) {
             return QStringList{l.dialog_deleteServer_title(),
                                l.dialog_deleteServer_messageWithWarning(QStringLiteral("Production"))};
         }},
        {"replace existing file",
         [](QWidget* c) {
             // Shared ownership lets the coroutine below keep the object alive after this lambda
             // has returned.
             auto dialogs = std::make_shared<BrowserDialogs>(c, nullptr, nullptr);
             // The pointer is passed as a parameter, not captured. A coroutine copies its
             // parameters into its frame, while captures stay in the lambda object, here a
             // temporary that is gone once the call returns and the dialog is still open.
             return [](std::shared_ptr<BrowserDialogs> d) -> QCoro::Task<void> {
                 co_await d->askOverwrite(kFileName);
             }(dialogs);
         },
         [](L l) {
             return QStringList{l.dialog_overwrite_title(), l.dialog_overwrite_message(kFileName)};
         }},
        {"delete file",
         [](QWidget* c) {
             // Already a Task<void>, so it needs no `ignore`.
             return deleteEntryAfterAsking(
                 c, QVFileItemData{kFileName, QVFileType::document, 10, std::nullopt, false}, true, {}, {});
         },
         [](L l) {
             return QStringList{l.dialog_deleteFile_title(), l.dialog_deleteFile_message(kFileName)};
         }},
        {"delete account",
         [](QWidget* c) { return ignore(confirmAccountDeletion(c, QStringLiteral("ann@example.com"))); },
         [](L l) {
             // Four texts, each looked for on its own, so the warning or the account label cannot
             // go missing behind the title.
             return QStringList{
                 l.settings_accountManagement_deleteTitle(), l.settings_accountManagement_deleteConfirm(),
                 l.settings_accountManagement_deleteWarning(),
                 l.settings_accountManagement_deleteAccountLabel(QStringLiteral("ann@example.com"))};
         }},
        kitConfirmation(
            "forget trusted server",
            [](L l) { return l.trust_forgetConfirm(QStringLiteral("files.example-hosting.com:2222")); },
            [](L l) { return l.trust_forget(); }),
        kitConfirmation(
            "forget all trusted servers", [](L l) { return l.trust_forgetAllConfirm(); },
            [](L l) { return l.trust_forgetAll(); }),
        kitConfirmation(
            "cancel all transfers", [](L l) { return l.transfers_cancelAll_confirmMessage(); },
            [](L l) { return l.transfers_cancelAll_confirmTitle(); }),
        kitConfirmation(
            "clear transfer history", [](L l) { return l.transfers_clearHistory_confirmMessage(); },
            [](L l) { return l.transfers_clearHistory_confirmTitle(); }),
        kitConfirmation(
            "stop process", [](L l) { return l.nodejs_stopProcess_message(QStringLiteral("api-server")); },
            [](L l) { return l.nodejs_stopProcess_title(); }),
        kitConfirmation(
            "delete selected", [](L l) { return l.browser_deleteSelectedConfirm(12); },
            [](L l) { return l.dialog_deleteFile_title(); }),
    };
    return all;
}

// The part of `w` that is on screen: its rectangle cut by every widget
// around it, in the window's coordinates.
QRect visiblePart(const QWidget* w)
{
    // Starts from the whole widget, so one that nothing cuts comes back with its own size, which
    // is what the callers compare with.
    QRect shown(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    // Every ancestor up to the window takes its cut. A text 40 high whose last 15 rows lie below
    // the edge of a scrolling viewport comes back 25 high.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        shown &= QRect(p->mapTo(p->window(), QPoint(0, 0)), p->size());
    return shown;
}

class ConfirmationDialogsTest : public ::testing::Test
{
protected:
    // Animations are off so that a dialog is measured in its final place and not on its way there.
    ConfirmationDialogsTest()
    {
        QVMotion::setAnimationsEnabled(false);
        window.show();
        host = new OverlayHost(&window);
    }
    // Language and animations are shared by the whole process. Restoring them here and not at the
    // end of the test covers a failed ASSERT too, which leaves the test body early with some other
    // language set.
    ~ConfirmationDialogsTest() override
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        QVMotion::setAnimationsEnabled(true);
    }
    static void settle()
    {
        // Handling one event can post another, such as a new layout or a resumed coroutine, so a
        // single round could leave the dialog half laid out.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QWidget window;
    OverlayHost* host = nullptr;
};

} // namespace

TEST_F(ConfirmationDialogsTest, EveryConfirmationShowsItsWholeTextInEveryLanguageWideAndOnAPhone)
{
    for (const QSize size : {QSize(1440, 900), QSize(390, 844)}) {
        window.resize(size);
        for (const char* language : {"en", "es", "fr", "it", "ja", "nl", "pt", "zh"}) {
            const AppLocalizations& l10n = lookupAppLocalizations(QString::fromLatin1(language));
            // Has to come before the dialog is opened, which takes its texts from the current
            // language, while the expected ones come from `l10n`.
            AppLocalizations::setCurrent(l10n);
            for (const Confirmation& c : confirmations()) {
                // One test runs every combination, so a failure must say which dialog, language
                // and size it belongs to.
                SCOPED_TRACE(::testing::Message()
                             << c.what << ", " << language << ", " << size.width() << "x" << size.height());
                // Kept until the end of the round, where it shows whether closing the dialog also
                // ended the question.
                QCoro::Task<void> shown = c.open(&window);
                settle();
                // Null when nothing is open or the top content is no QVDialog; the ASSERT then
                // stops the test before the pointer is used.
                auto* dialog = qobject_cast<QVDialog*>(host->topContent());
                ASSERT_NE(dialog, nullptr);
                EXPECT_TRUE(window.rect().contains(dialog->geometry())) << "the dialog leaves the window";

                // Every line of text is on screen whole, without scrolling.
                QStringList seen;
                for (QVText* text : dialog->findChildren<QVText*>()) {
                    // Asked relative to the dialog: a part the dialog itself hides is not text it
                    // has to show.
                    if (!text->isVisibleTo(dialog))
                        continue;
                    seen << text->text();
                    // Wrapped text grows as it gets narrower, so the height is asked for the width
                    // it really got. A message that needs three lines of 20 at that width needs
                    // 60, and a height of 40 counts as cut.
                    const int needed = text->hasHeightForWidth() ? text->heightForWidth(text->width())
                                                                 : text->sizeHint().height();
                    EXPECT_GE(text->height(), needed) << "cut: " << text->text().toStdString();
                    // A text can be tall enough and still be covered by the edge of something
                    // around it, so its visible part must equal its full size.
                    EXPECT_EQ(visiblePart(text).size(), text->size())
                        << "partly hidden: " << text->text().toStdString();
                }
                for (QLabel* label : dialog->findChildren<QLabel*>()) {
                    // Labels without text, such as those holding only a picture, have nothing to
                    // cut.
                    if (!label->isVisibleTo(dialog) || label->text().isEmpty())
                        continue;
                    seen << label->text();
                    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                        << "cut: " << label->text().toStdString();
                    EXPECT_EQ(visiblePart(label).size(), label->size())
                        << "partly hidden: " << label->text().toStdString();
                }
                for (const QString& expected : c.texts(l10n)) {
                    // A match inside a longer text is enough, so a dialog may join texts or add to
                    // them.
                    const bool found = std::any_of(seen.cbegin(), seen.cend(),
                                                   [&](const QString& s) { return s.contains(expected); });
                    EXPECT_TRUE(found) << "not shown: " << expected.toStdString();
                }
                // The scroll bar's maximum is how far the content exceeds the viewport: a body 500
                // high in a viewport of 460 gives 40, and one that fits gives 0.
                for (QScrollArea* scroll : dialog->findChildren<QScrollArea*>())
                    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "a body that has to be scrolled";

                // Closed before the next row opens its own, or topContent() could still find this
                // one. The events that follow let the waiting coroutine resume, so the task must
                // be done afterwards.
                dialog->finish(QVariant());
                settle();
                EXPECT_TRUE(shown.isReady());
            }
        }
    }
}
