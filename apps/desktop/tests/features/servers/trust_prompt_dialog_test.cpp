/*
 * Opens the dialog that asks whether to trust a host key or certificate and checks what it shows
 * and how it answers. The fixture passes the dialog a store callback that records the challenge
 * and can be held back, and collects the answer of the awaited task in results. Accepting runs the
 * store first and answers true once that has succeeded; cancelling answers false without storing.
 * If the store fails, the dialog stays open with the error, so an empty results list means that no
 * answer has been given yet.
 */
#include "features/servers/widgets/trust_prompt_dialog.h"

#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include "support/dialog_window_test.h"
#include <QClipboard>

#include <QCoreApplication>
#include <QFuture>
#include <QGuiApplication>
#include <QPromise>
#include <QTest>
#include <QTextEdit>

#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// Leaves subject, issuer and the expected fingerprint unset, so the rows for them must be missing.
TrustChallenge unknownHostKey()
{
    TrustChallenge c;
    c.kind = TrustChallengeKind::unknownHostKey;
    c.host = QStringLiteral("files.example.com");
    c.port = 2222;
    c.fingerprint = QStringLiteral("SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8");
    c.keyType = QStringLiteral("ssh-ed25519");
    return c;
}

// The expected fingerprint is not filled in, which lets a test see how the dialog handles a
// changed certificate without one.
TrustChallenge changedCertificate()
{
    TrustChallenge c;
    c.kind = TrustChallengeKind::changedCertificate;
    c.host = QStringLiteral("ftp.example.org");
    c.port = 21;
    c.fingerprint = QStringLiteral("SHA256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    c.subject = QStringLiteral("CN=ftp.example.org");
    c.issuer = QStringLiteral("CN=Example Hosting CA");
    c.reason = QString(); // empty: no row
    return c;
}

// A coroutine that takes the future by value, so the future lives in the coroutine's own frame for
// as long as it waits. If the future holds an exception, co_await throws it again and the store
// fails with it.
QCoro::Task<void> awaitFuture(QFuture<void> f)
{
    co_await f;
}

class TrustPromptDialogTest : public quorvanth::testing::DialogWindowTest
{
protected:
    void open(const TrustChallenge& challenge)
    {
        // The lambda is no coroutine: it records the challenge at once and returns a task. With
        // pending set, that task stays open until the test finishes the promise; otherwise it is
        // ready immediately.
        TrustPromptDialog::Store store = [this](TrustChallenge c) -> QCoro::Task<void> {
            stored << c;
            if (pending)
                return awaitFuture(pending->future());
            return awaitFuture(QtFuture::makeReadyFuture());
        };
        // A QCoro task starts running when it is created, so the dialog is already being shown
        // here while the task waits for its answer.
        task = collect(TrustPromptDialog::show(&window, challenge, std::move(store)));
        QCoreApplication::sendPostedEvents();
        dialog = qobject_cast<QVDialog*>(host->topContent());
        ASSERT_TRUE(dialog);
    }
    // Adds an entry when the dialog has answered, which lets a test tell "still open" from an
    // answer of false.
    QCoro::Task<void> collect(QCoro::Task<bool> shown) { results.push_back(co_await std::move(shown)); }
    template <class T> T* child(const char* name) const { return dialog->findChild<T*>(QLatin1String(name)); }
    // Relies on the label being the first text in the block. A missing block gives an empty
    // string, so a check against a real label also proves that the block exists.
    QString blockLabel(const char* block) const
    {
        auto* w = child<QWidget>(block);
        return w ? w->findChildren<QVText*>().value(0)->text() : QString();
    }
    QString blockFingerprint(const char* block) const
    {
        auto* w = child<QWidget>(block);
        return w ? w->findChild<QTextEdit*>(QStringLiteral("fingerprint"))->toPlainText() : QString();
    }
    // Runs several rounds because handling one event can queue another, as when a finished task
    // resumes the code that closes the dialog.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QVDialog* dialog = nullptr;
    QCoro::Task<void> task;
    std::vector<bool> results;
    QList<TrustChallenge> stored;
    // Null means that storing succeeds at once. A test that wants to hold the store back must set
    // it before the click on accept.
    std::unique_ptr<QPromise<void>> pending;
};

TEST_F(TrustPromptDialogTest, UnknownHostKeyIsAcceptedAndStored)
{
    const auto& l10n = appLocalizationsEn();
    open(unknownHostKey());
    EXPECT_EQ(child<QVText>("trustBody")->text(), l10n.trust_unknownHostBody("files.example.com:2222"));
    // A host seen for the first time has nothing to compare with, so there is one fingerprint
    // block and its label is the neutral one.
    EXPECT_FALSE(child<QWidget>("expectedFingerprint"));
    EXPECT_EQ(blockLabel("presentedFingerprint"), l10n.trust_fingerprint());
    EXPECT_EQ(blockFingerprint("presentedFingerprint"), unknownHostKey().fingerprint);
    ASSERT_TRUE(child<QWidget>("keyTypeRow"));
    EXPECT_EQ(child<QWidget>("keyTypeRow")->findChild<QVText*>("value")->text(), "ssh-ed25519");
    EXPECT_FALSE(child<QWidget>("subjectRow"));
    EXPECT_EQ(child<QVText>("trustHint")->text(), l10n.trust_compareHint());
    EXPECT_EQ(child<QVButton>("trustCancel")->variant(), QVButtonVariant::ghost);
    EXPECT_EQ(child<QVButton>("trustAccept")->variant(), QVButtonVariant::primary);
    EXPECT_EQ(child<QVButton>("trustAccept")->label(), l10n.trust_accept());

    // The barrier does not close it.
    EXPECT_FALSE(host->dismissTop());
    QTest::mouseClick(child<QVButton>("trustAccept"), Qt::LeftButton);
    settle();
    ASSERT_EQ(stored.size(), 1);
    // The store gets the challenge exactly as it was passed to the dialog, with no field changed
    // for display.
    EXPECT_EQ(stored[0], unknownHostKey());
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(host->depth(), 0);
}

TEST_F(TrustPromptDialogTest, ChangedCertificateMakesCancelProminent)
{
    const auto& l10n = appLocalizationsEn();
    open(changedCertificate());
    EXPECT_EQ(blockLabel("expectedFingerprint"), l10n.trust_expectedFingerprint());
    // The label check above shows that the block exists; its text is empty because the challenge
    // carries no expected fingerprint.
    EXPECT_EQ(blockFingerprint("expectedFingerprint"), QString());
    EXPECT_EQ(blockLabel("presentedFingerprint"), l10n.trust_presentedFingerprint());
    EXPECT_TRUE(child<QWidget>("subjectRow"));
    EXPECT_TRUE(child<QWidget>("issuerRow"));
    EXPECT_FALSE(child<QWidget>("reasonRow"));
    EXPECT_FALSE(child<QWidget>("keyTypeRow"));
    EXPECT_EQ(child<QVText>("trustHint")->text(), l10n.trust_mismatchWarning());
    // The emphasis is the reverse of the first-time dialog, where cancel is a ghost button and
    // accept the primary one: after a mismatch, refusing is the prominent choice.
    EXPECT_EQ(child<QVButton>("trustCancel")->variant(), QVButtonVariant::primary);
    EXPECT_EQ(child<QVButton>("trustAccept")->variant(), QVButtonVariant::secondary);
    EXPECT_EQ(child<QVButton>("trustAccept")->label(), l10n.trust_acceptAnyway());

    QTest::mouseClick(child<QVButton>("trustCancel"), Qt::LeftButton);
    settle();
    // Cancelling must not reach the store, or a refused certificate would be trusted next time.
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_EQ(results, std::vector<bool>{false});
}

TEST_F(TrustPromptDialogTest, AFailedStoreLeavesTheDialogOpenWithAWayOut)
{
    pending = std::make_unique<QPromise<void>>();
    pending->start();
    open(unknownHostKey());
    auto* accept = child<QVButton>("trustAccept");
    auto* cancel = child<QVButton>("trustCancel");
    QTest::mouseClick(accept, Qt::LeftButton);
    // While the store runs, neither button can give an answer: accept shows that it is loading and
    // cancel is disabled.
    EXPECT_TRUE(accept->isLoading());
    EXPECT_FALSE(cancel->isEnabled());
    // A second press while storing does nothing.
    accept->click();
    EXPECT_EQ(stored.size(), 1);

    // The exception has to be set before finish, because finish marks the future as done and lets
    // the waiting store task go on.
    pending->setException(std::make_exception_ptr(std::runtime_error("box is read-only")));
    pending->finish();
    settle();
    // No answer yet and one overlay still open: a failed store counts neither as accepted nor as
    // refused.
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(host->depth(), 1);
    ASSERT_TRUE(child<QVText>("trustError")->isVisible());
    EXPECT_EQ(child<QVText>("trustError")->text(),
              appLocalizationsEn().trust_storeFailed(QStringLiteral("box is read-only")));
    EXPECT_FALSE(accept->isLoading());
    // Cancel must be enabled again, since a failed store would otherwise leave the user without a
    // way to close the dialog. The button pointers taken before the failure are still the ones in
    // use.
    ASSERT_TRUE(cancel->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    settle();
    EXPECT_EQ(results, std::vector<bool>{false});
}

TEST_F(TrustPromptDialogTest, CopiesExactlyTheFingerprint)
{
    open(unknownHostKey());
    // Emptied first, so that the text found afterwards can only come from the copy button.
    QGuiApplication::clipboard()->clear();
    auto* copy = child<QWidget>("presentedFingerprint")->findChild<QVIconButton*>("copyFingerprint");
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), unknownHostKey().fingerprint);
    EXPECT_EQ(bars->currentMessage(), appLocalizationsEn().trust_fingerprintCopied());
    // Closes the dialog so that the waiting task ends before the fixture is taken down.
    child<QVButton>("trustCancel")->click();
    settle();
}

} // namespace

// A certificate's subject, issuer and the reason it failed come from the
// server: a control or a bidirectional mark in them is shown as a visible
// symbol, so it cannot break a line or reverse the name shown around it.
TEST_F(TrustPromptDialogTest, ServerTextInTheDetailsIsShownVisibly)
{
    TrustChallenge c = changedCertificate();
    // Changed to a kind without an earlier certificate, and with a reason this time, so that the
    // three text rows are present together.
    c.kind = TrustChallengeKind::untrustedCertificate;
    c.expected.reset();
    c.subject = QStringLiteral("CN=bank.example\u202Egro.live");
    c.issuer = QStringLiteral("CN=Issuer\nO=Forged");
    c.reason = QStringLiteral("self-signed\u2066certificate\u2069");
    open(c);
    // Two forms of replacement: a line feed becomes its one-character symbol U+240A, while the
    // direction marks are spelled out, such as <U+202E>. The whole text is compared, so the
    // ordinary characters around them must come through unchanged.
    const struct
    {
        const char* row;
        QString shown;
    } rows[] = {
        {"subjectRow", QStringLiteral("CN=bank.example<U+202E>gro.live")},
        {"issuerRow", QStringLiteral("CN=Issuer\u240AO=Forged")},
        {"reasonRow", QStringLiteral("self-signed<U+2066>certificate<U+2069>")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        ASSERT_TRUE(child<QWidget>(row.row));
        EXPECT_EQ(child<QWidget>(row.row)->findChild<QVText*>("value")->text(), row.shown);
    }
}
