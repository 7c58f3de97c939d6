/*
 * Exercises the add-server form through its widgets and public calls: validation, protocol and
 * login choices, the two layouts, key import, the connection test and the on-screen keyboard. The
 * fixture's make() builds a shown screen whose callbacks lead back to the fixture: saves and tests
 * are recorded in lists, and the picker takes its answers from a queue. A test fills the fields,
 * queues or swaps the answers, calls the screen, then compares recorded data, field errors and
 * files on disk. Two temporary folders keep imported copies apart from the files they came from.
 */
#include "features/servers/views/add_server_screen.h"
#include "features/servers/widgets/protocol_segments.h"

#include "core/layout/input_panel.h"
#include "features/servers/services/connection_service.h"
#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_card.h"
#include "shared/widgets/qv_text.h"
#include "shared/widgets/qv_text_field.h"
#include "support/key_fixtures.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::runTask;
namespace keys = quorvanth::testing::keys;
using P = AddServerScreen::Protocol;
using M = AddServerScreen::AuthMethod;

namespace {

const AppLocalizations& l10n()
{
    return lookupAppLocalizations(QStringLiteral("en"));
}

// Plays the file picker. Each call uses up the oldest queued path, and an empty queue answers as a
// cancelled picker does. The shared pointer is taken by value, so the coroutine keeps the list
// alive until it finishes.
QCoro::Task<std::optional<QString>> answerPick(std::shared_ptr<QStringList> answers)
{
    if (answers->isEmpty())
        co_return std::nullopt;
    co_return answers->takeFirst();
}

// The callbacks capture the fixture, so a screen from make() has to be destroyed before it; the
// tests hold theirs in local variables. The recorded lists and the counter collect over all
// screens of one test, which is why loops that build several screens clear saved between rounds.
class AddServerScreenTest : public ::testing::Test
{
protected:
    void SetUp() override { AppLocalizations::setCurrent(appLocalizationsEn()); }
    // Without initial data the form opens for a new server. The size of 1280 by 800 gives the wide
    // layout with protocol cards; tests of the compact layout resize afterwards.
    std::unique_ptr<AddServerScreen> make(std::optional<AddServerScreen::FormData> initial = std::nullopt)
    {
        AddServerScreen::Params p;
        p.initial = std::move(initial);
        p.onSave = [this](AddServerScreen::FormData f) { saved << f; };
        p.onCancel = [this] { ++cancels; };
        // testAnswer is looked up at each call, so a test can swap it after the screen is built.
        // The form data is recorded before the answer runs, so a call that ends in an exception
        // still counts.
        p.onTestConnection = [this](AddServerScreen::FormData f) -> QCoro::Task<std::optional<bool>> {
            tested << f;
            return testAnswer(f);
        };
        p.pickKeyFile = [this](QWidget*, QString) { return answerPick(picks); };
        p.keyFolder = keyFolder();
        auto screen = std::make_unique<AddServerScreen>(std::move(p));
        screen->resize(1280, 800);
        screen->show();
        return screen;
    }
    std::function<QCoro::Task<std::optional<bool>>(AddServerScreen::FormData)> testAnswer =
        [](AddServerScreen::FormData) -> QCoro::Task<std::optional<bool>> { co_return true; };

    QString keyFolder() const { return app.filePath(QStringLiteral("ssh_keys")); }
    // Writes a file for the picker to offer. An existing file of that name is overwritten, and f
    // closes on return, so the content is written out by the time the caller has the path.
    QString source(const QString& name, const QByteArray& content)
    {
        const QString path = sources.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    static QVTextField* field(AddServerScreen& s, const char* name)
    {
        return s.findChild<QVTextField*>(QLatin1String(name));
    }
    // These four values are enough for a form that saves: the password stays empty and is not
    // asked for.
    static void fill(AddServerScreen& s, const QString& name, const QString& host, const QString& port,
                     const QString& user)
    {
        field(s, "nameField")->setText(name);
        field(s, "hostField")->setText(host);
        field(s, "portField")->setText(port);
        field(s, "usernameField")->setText(user);
    }

    QTemporaryDir app;
    QTemporaryDir sources;
    std::shared_ptr<QStringList> picks = std::make_shared<QStringList>();
    QList<AddServerScreen::FormData> saved;
    QList<AddServerScreen::FormData> tested;
    int cancels = 0;
};

TEST_F(AddServerScreenTest, ValidationTable)
{
    // One field is changed per case and the others stay valid, so an error can come only from that
    // field. The rows also fix which rule wins: a trailing tab is reported as a control character,
    // not as a surrounding space. For ports 65535 passes and 65536 fails, and the 20-digit number
    // is too large for a 64-bit integer, so a failed conversion must count as invalid too.
    const struct
    {
        const char* field;
        QString text;
        std::optional<QString> error;
    } cases[] = {
        {"nameField", "", l10n().validation_nameRequired()},
        {"nameField", "   ", std::nullopt}, // only spaces passes, handed on trimmed
        {"hostField", "", l10n().validation_hostRequired()},
        {"hostField", " files.example.com", l10n().validation_noSurroundingSpaces()},
        {"hostField", "files.example.com\t", l10n().validation_noControlCharacters()},
        {"hostField", QStringLiteral("files\u0000x").replace(QChar(u'\u0000'), QChar(0x07)),
         l10n().validation_noControlCharacters()},
        {"hostField", "files.example.com", std::nullopt},
        {"portField", "", l10n().validation_portRequired()},
        {"portField", "0", l10n().validation_portInvalid()},
        {"portField", "65536", l10n().validation_portInvalid()},
        {"portField", "99999999999999999999", l10n().validation_portInvalid()},
        {"portField", "65535", std::nullopt},
        {"usernameField", "", l10n().validation_usernameRequired()},
        {"usernameField", "deploy ", l10n().validation_noSurroundingSpaces()},
        {"usernameField", QStringLiteral("dep\nloy"), l10n().validation_noControlCharacters()},
        {"usernameField", "deploy", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = \"" + c.text.toStdString() + "\"");
        auto screen = make();
        fill(*screen, "Web", "files.example.com", "22", "deploy");
        // The port field takes digits only as typed; set the text as pasted.
        field(*screen, c.field)->lineEdit()->setValidator(nullptr);
        field(*screen, c.field)->setText(c.text);
        screen->save();
        EXPECT_EQ(field(*screen, c.field)->errorText(), c.error);
        EXPECT_EQ(saved.size(), c.error ? 0 : 1);
        // Nothing answers the save here, so an accepted form stays in its saving state, while a
        // rejected one must not be left in it.
        EXPECT_EQ(screen->isSaving(), !c.error);
        saved.clear();
    }
}

TEST_F(AddServerScreenTest, ANewFormAndTheProtocolCards)
{
    auto screen = make();
    EXPECT_EQ(screen->protocol(), P::sftp);
    EXPECT_EQ(field(*screen, "portField")->text(), "22");
    EXPECT_EQ(screen->authMethod(), M::password);
    EXPECT_EQ(screen->bannerText(), QString());
    EXPECT_FALSE(screen->isEditing());

    auto card = [&](P p) {
        return screen->findChild<QVCard*>(QStringLiteral("protocolCard_%1").arg(int(p)));
    };
    // The form starts on SFTP, so each click is a real change, and the last row returns to SFTP
    // for the login checks below.
    const struct
    {
        P protocol;
        QString port;
    } cases[] = {{P::ftps, "990"}, {P::ftp, "21"}, {P::autoDetect, "22"}, {P::sftp, "22"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.protocol));
        field(*screen, "portField")->setText("2222"); // a typed port is overwritten
        QTest::mouseClick(card(c.protocol), Qt::LeftButton);
        EXPECT_EQ(screen->protocol(), c.protocol);
        EXPECT_EQ(field(*screen, "portField")->text(), c.port);
        EXPECT_TRUE(card(c.protocol)->isSelected());
        EXPECT_EQ(screen->formData().port, c.port.toInt());
    }

    // Key login under SFTP; FTPS hides the method cards but keeps the key;
    // FTP falls back to a password.
    QTest::mouseClick(screen->findChild<QVCard*>(QStringLiteral("methodCard_1")), Qt::LeftButton);
    EXPECT_EQ(screen->authMethod(), M::sshKey);
    EXPECT_TRUE(field(*screen, "keyPathField")->isVisible());
    EXPECT_EQ(field(*screen, "passwordField")->findChild<QLineEdit*>()->parentWidget() != nullptr, true);
    screen->chooseProtocol(P::ftps);
    EXPECT_FALSE(screen->findChild<QVCard*>(QStringLiteral("methodCard_1"))->isVisible());
    EXPECT_EQ(screen->authMethod(), M::sshKey);
    EXPECT_TRUE(field(*screen, "keyPathField")->isVisible());
    screen->chooseProtocol(P::ftp);
    EXPECT_EQ(screen->authMethod(), M::password);
    EXPECT_FALSE(field(*screen, "keyPathField")->isVisible());
}

TEST_F(AddServerScreenTest, CompactProtocolSegmentsSetTheProtocolPortAndDescription)
{
    auto screen = make();
    screen->resize(390, 844);
    QCoreApplication::processEvents();
    ProtocolSegments* segments = screen->protocolSegments();
    ASSERT_TRUE(segments->isVisible());
    EXPECT_FALSE(screen->findChild<QVCard*>(QStringLiteral("protocolCard_1"))->isVisible());
    EXPECT_EQ(segments->selected(), 1) << "SFTP by default";
    EXPECT_EQ(segments->description()->text(), l10n().protocol_sftp_desc());

    // Segment index, protocol, port, description, and whether the methods show.
    const struct
    {
        int index;
        P protocol;
        QString port;
        QString description;
        bool methods;
    } cases[] = {
        {2, P::ftps, "990", l10n().protocol_ftps_desc(), false},
        {3, P::ftp, "21", l10n().protocol_ftp_desc(), false},
        {0, P::autoDetect, "22", l10n().protocol_auto_desc(), false},
        {1, P::sftp, "22", l10n().protocol_sftp_desc(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        field(*screen, "portField")->setText("2222"); // a typed port is overwritten
        QVButton* segment = segments->segment(c.index);
        QTest::mouseClick(segment, Qt::LeftButton, {}, segment->rect().center());
        EXPECT_EQ(screen->protocol(), c.protocol);
        EXPECT_EQ(field(*screen, "portField")->text(), c.port);
        EXPECT_EQ(segments->selected(), c.index);
        EXPECT_EQ(segments->description()->text(), c.description);
        // Exactly one segment may carry the primary look, so the previously chosen one has to lose
        // it.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(segments->segment(i)->variant() == QVButtonVariant::primary, i == c.index) << i;
        EXPECT_EQ(screen->findChild<QVCard*>(QStringLiteral("methodCard_1"))->isVisible(), c.methods);
    }
}

TEST_F(AddServerScreenTest, SwitchesLayoutAt600PixelsKeepingTheFields)
{
    auto screen = make();
    fill(*screen, "Web", "files.example.com", "22", "deploy");
    screen->chooseProtocol(P::ftps);
    field(*screen, "passwordField")->setText("s3cret");
    const AddServerScreen::FormData before = screen->formData();
    // Width, compact: segments and the bottom buttons, or cards and the top buttons.
    const std::pair<int, bool> steps[] = {{599, true}, {600, false}, {390, true}, {1280, false}};
    // From the initial 1280 pixels every step crosses the limit of 600, so each resize switches
    // the layout: 599 to compact, 600 back to cards, and the same again with 390 and 1280.
    for (const auto& [width, compact] : steps) {
        SCOPED_TRACE(width);
        screen->resize(width, 800);
        QCoreApplication::processEvents();
        EXPECT_EQ(screen->protocolSegments()->isVisible(), compact);
        EXPECT_EQ(screen->findChild<QVCard*>(QStringLiteral("protocolCard_2"))->isVisible(), !compact);
        // Selection is checked on the cards and the segments at every width, so the hidden control
        // must follow the form too. FTPS is number 2 in both.
        EXPECT_TRUE(screen->findChild<QVCard*>(QStringLiteral("protocolCard_2"))->isSelected());
        EXPECT_EQ(screen->protocolSegments()->selected(), 2);
        const AddServerScreen::FormData now = screen->formData();
        EXPECT_EQ(now.name, before.name);
        EXPECT_EQ(now.host, before.host);
        // 990 and not the 22 set by fill(), since choosing FTPS afterwards replaced it.
        EXPECT_EQ(now.port, 990);
        EXPECT_EQ(now.username, before.username);
        EXPECT_EQ(now.password, QStringLiteral("s3cret"));
        EXPECT_EQ(now.protocol, P::ftps);
    }
}

TEST_F(AddServerScreenTest, FormValuesAndTheEditMode)
{
    // Port 2222 differs from the FTPS default of 990, which shows that opening an entry keeps its
    // stored port, where a click on a protocol card would overwrite it.
    AddServerScreen::FormData initial{
        "Prod", "prod.example.com", 2222,         P::ftps,
        "ops",  M::sshKey,          std::nullopt, QStringLiteral("/home/u/.ssh/id_ed25519")};
    auto screen = make(initial);
    EXPECT_TRUE(screen->isEditing());
    EXPECT_EQ(field(*screen, "portField")->text(), "2222");
    EXPECT_EQ(field(*screen, "passwordField")->text(), QString());
    // Only the name is trimmed: "  Prod 2 " is saved as "Prod 2", while the spaces around the
    // password belong to it and stay.
    field(*screen, "nameField")->setText("  Prod 2 ");
    field(*screen, "passwordField")->setText(" pass phrase ");
    screen->save();
    ASSERT_EQ(saved.size(), 1);
    const AddServerScreen::FormData expected{"Prod 2",
                                             "prod.example.com",
                                             2222,
                                             P::ftps,
                                             "ops",
                                             M::sshKey,
                                             QStringLiteral(" pass phrase "),
                                             QStringLiteral("/home/u/.ssh/id_ed25519")};
    EXPECT_EQ(saved[0], expected);
    // A second press while saving does nothing; a reported problem re-opens the form.
    screen->save();
    EXPECT_EQ(saved.size(), 1);
    screen->showSaveProblem(QStringLiteral("could not store"));
    EXPECT_FALSE(screen->isSaving());
    screen->save();
    EXPECT_EQ(saved.size(), 2);
}

TEST_F(AddServerScreenTest, KeyImportThroughThePicker)
{
    auto screen = make();
    fill(*screen, "Web", "files.example.com", "22", "deploy");
    screen->chooseAuthMethod(M::sshKey);
    auto* keyPath = field(*screen, "keyPathField");

    // The accepted keys come first, so the refused files meet a form that already holds an
    // imported path, which must survive. big_key begins with the key accepted in the first row,
    // followed by 1024 * 1024 spaces, so its size is what gets it refused.
    const struct
    {
        const char* name;
        QByteArray content;
        std::optional<QString> error; // none: imported
    } cases[] = {
        {"id_ed25519", keys::kEd25519Private, std::nullopt},
        {"id_rsa", keys::kRsaEncryptedOpenSsh, std::nullopt},
        {"id_ed25519.pub", keys::kEd25519Public, l10n().addServer_keyIsPublic()},
        {"photo.jpg", QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray(100, '\0'),
         l10n().addServer_keyNotRecognised()},
        {"big_key", QByteArray(keys::kEd25519Private) + QByteArray(1024 * 1024, ' '),
         l10n().addServer_keyTooLarge()},
    };
    QString previousCopy;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = keyPath->text();
        *picks << source(QLatin1String(c.name), c.content);
        runTask(screen->pickKeyFile());
        EXPECT_EQ(keyPath->errorText(), c.error);
        if (c.error) {
            EXPECT_EQ(keyPath->text(), before); // the path stays as it was
            continue;
        }
        const QString copy = keyPath->text();
        EXPECT_TRUE(copy.startsWith(keyFolder() + QLatin1Char('/')));
        EXPECT_EQ(field(*screen, "keyLabelField")->text(), QLatin1String(c.name));
        EXPECT_TRUE(QFile::exists(copy));
        // The copy of an earlier pick in this visit is replaced.
        if (!previousCopy.isEmpty()) {
            EXPECT_FALSE(QFile::exists(previousCopy));
        }
        EXPECT_EQ(screen->sessionKeys(), QSet<QString>{copy});
        previousCopy = copy;
    }
    // A cancelled picker changes nothing.
    runTask(screen->pickKeyFile());
    // Each case took its queued path, so the queue is empty here and answerPick() reports no
    // choice. The path is still the id_rsa copy, the last accepted one.
    EXPECT_EQ(keyPath->text(), previousCopy);

    // Save keeps the imported key and hands its path on.
    screen->save();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].keyPath, previousCopy);
    EXPECT_TRUE(QFile::exists(previousCopy));
}

TEST_F(AddServerScreenTest, CancelDeletesOnlyTheKeysImportedInThisVisit)
{
    // This file lies outside the key folder. Cancelling must remove the imported copy and leave
    // this one, both when it was picked and when its path was typed.
    const QString own = source(QStringLiteral("id_ed25519"), keys::kEd25519Private);
    auto screen = make();
    screen->chooseAuthMethod(M::sshKey);
    *picks << own;
    runTask(screen->pickKeyFile());
    const QString copy = field(*screen, "keyPathField")->text();
    ASSERT_TRUE(QFile::exists(copy));
    screen->cancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(own));

    // A typed path is never the screen's to delete.
    auto typed = make();
    typed->chooseAuthMethod(M::sshKey);
    field(*typed, "keyPathField")->setText(own);
    typed->cancel();
    EXPECT_TRUE(QFile::exists(own));
}

// A key imported before a save that failed is still the form's: cancelling
// removes it. Once the wrapper says the server naming it is stored, it stays.
TEST_F(AddServerScreenTest, KeysImportedBeforeAFailedSaveGoWhenTheFormIsCancelled)
{
    // Both rounds report a save problem and cancel in the same way; the call to keepImportedKeys()
    // is the only difference, so it alone decides whether the copy is left.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "save failed");
        auto screen = make();
        fill(*screen, QStringLiteral("Web"), QStringLiteral("web.example.com"), QStringLiteral("22"),
             QStringLiteral("deploy"));
        screen->chooseAuthMethod(M::sshKey);
        *picks << source(QStringLiteral("id_ed25519"), keys::kEd25519Private);
        runTask(screen->pickKeyFile());
        const QString copy = field(*screen, "keyPathField")->text();
        ASSERT_TRUE(QFile::exists(copy));
        screen->save();
        ASSERT_EQ(saved.size(), 1);
        saved.clear();
        if (stored)
            screen->keepImportedKeys();
        screen->showSaveProblem(QStringLiteral("could not save"));
        screen->cancel();
        EXPECT_EQ(QFile::exists(copy), stored);
    }
}

// A test that ends with neither yes nor no; the banner then shows the general failure text.
QCoro::Task<std::optional<bool>> answerNone(AddServerScreen::FormData)
{
    co_return std::nullopt;
}
// The unreachable co_return makes this a coroutine. Without it the function would throw at the
// call itself, before any task exists; as it is, the exception is stored in the task and appears
// where the task is awaited.
QCoro::Task<std::optional<bool>> throwFailure(AddServerScreen::FormData)
{
    throw ConnectionTestFailure(QStringLiteral("Authentication failed for deploy"));
    co_return true;
}

TEST_F(AddServerScreenTest, TheTestBanner)
{
    auto screen = make();
    fill(*screen, "Web", "files.example.com", "22", "deploy");
    runTask(screen->testConnection());
    EXPECT_EQ(screen->testResult(), AddServerScreen::TestResult::success);
    EXPECT_EQ(screen->bannerText(), l10n().addServer_connectionSuccess());
    EXPECT_EQ(tested.size(), 1);
    EXPECT_FALSE(screen->isTesting());

    testAnswer = answerNone;
    runTask(screen->testConnection());
    EXPECT_EQ(screen->bannerText(), l10n().addServer_connectionFailed());

    testAnswer = throwFailure;
    runTask(screen->testConnection());
    EXPECT_EQ(screen->testResult(), AddServerScreen::TestResult::failed);
    EXPECT_EQ(screen->bannerText(), "Authentication failed for deploy");

    // Automatic detection contacts nobody.
    screen->chooseProtocol(P::autoDetect);
    runTask(screen->testConnection());
    EXPECT_EQ(screen->bannerText(), l10n().addServer_noProtocolDetected());
    // Three calls so far: success, no answer and the exception. Neither the automatic detection
    // nor the invalid form below adds to them.
    EXPECT_EQ(tested.size(), 3);

    // An invalid form is not tested.
    field(*screen, "hostField")->setText(QString());
    // Back on SFTP, so the empty host is the only reason left for not testing.
    screen->chooseProtocol(P::sftp);
    runTask(screen->testConnection());
    EXPECT_EQ(tested.size(), 3);
}

} // namespace

// At a phone's size an on-screen keyboard the platform reports takes the
// bottom bar's place while it shows. Where the shell shortens the window for
// its keyboard instead, the bar stays and the field being typed in stays in
// view.
TEST_F(AddServerScreenTest, OnAPhoneTheKeyboardTakesTheBarsPlaceAndTheTypedFieldStaysInView)
{
    auto screen = make();
    screen->resize(390, 780);
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    QCoreApplication::processEvents();
    auto* bar = screen->findChild<QWidget*>(QStringLiteral("addServerBottomBar"));
    ASSERT_TRUE(bar && bar->isVisible());
    const int keyboard = 300;

    InputPanel* panel = InputPanel::instance();
    // The panel is reached through a global instance. The guard reports it hidden even when an
    // ASSERT leaves the test early, so later tests do not start with a keyboard showing.
    const auto hidden = qScopeGuard([panel] { panel->report(false, {}); });
    // The rectangle is in screen coordinates: the lower 300 of the window's 780 pixels, from y 480
    // down.
    panel->report(true, QRect(screen->mapToGlobal(QPoint(0, 780 - keyboard)), QSize(390, keyboard)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isVisible()) << "the keyboard takes the bar's place";
    panel->report(false, {});
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());

    auto* scroll = screen->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QLineEdit* typing = field(*screen, "passwordField")->lineEdit();
    typing->setFocus();
    // The field just above the bar, where the keyboard will come.
    const int fieldBottom = typing->mapTo(scroll->widget(), QPoint(0, typing->height())).y();
    // Puts the field's lower edge 16 pixels above the viewport's. With an edge at 900 and a
    // viewport of 600 the value is 316, and 900 - 316 = 584. The scroll bar limits the value to
    // its range, so the resulting position is checked before the test relies on it.
    scroll->verticalScrollBar()->setValue(fieldBottom + 16 - scroll->viewport()->height());
    QCoreApplication::processEvents();
    // Computed afresh on each call, since scrolling and resizing both move the field. The whole
    // field has to lie inside the viewport.
    const auto inView = [&] {
        const QRect at(typing->mapTo(scroll->viewport(), QPoint(0, 0)), typing->size());
        return scroll->viewport()->rect().contains(at);
    };
    ASSERT_TRUE(inView());
    const int fieldTop = typing->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    // Gives the last check its meaning: a field already above the lowest 300 pixels could stay in
    // view without any scrolling by the screen.
    ASSERT_GT(fieldTop + typing->height(), scroll->viewport()->height() - keyboard)
        << "the field is where a keyboard would cover it";

    // Here the window itself drops to 480 pixels and the panel reports nothing, so the bar must
    // stay.
    screen->resize(390, 780 - keyboard);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    // QRect::bottom() is the last row inside the rectangle, so a bar flush with the window ends at
    // 479, one less than the height.
    EXPECT_LE(bar->geometry().bottom(), screen->height() - 1);
    EXPECT_TRUE(inView()) << "the field being typed in stays in view";
}
