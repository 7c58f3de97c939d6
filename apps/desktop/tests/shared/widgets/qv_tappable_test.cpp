/*
 * Drives tappable widgets with synthetic Qt mouse, enter and leave events and checks taps, hover,
 * cursor shape and which events travel on to the parent. The shared fixture sets English texts,
 * turns animations off, and supplies a parent that counts events and one tap counter behind the
 * controls. Events go straight to a widget, so most controls are never shown; only the menu tests
 * need a popup on screen. The press-and-hold test replaces real time with a manual clock.
 */
#include "core/layout/long_press.h"
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "features/onboarding/widgets/welcome_secondary_button.h"
#include "l10n/app_localizations.h"
#include "shared/layouts/qv_sidebar_item.h"
#include "shared/layouts/qv_sidebar_server_item.h"
#include "shared/widgets/qv_card.h"
#include "shared/widgets/qv_primary_action_button.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTest>
#include <QWidgetAction>
#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// A parent that counts the mouse events its child let through.
class Backdrop : public QWidget
{
public:
    int presses = 0;
    int releases = 0;

protected:
    // Qt offers a mouse event that a child ignored to its parent, which is how these get called.
    // They do not ignore the event in turn, so it stops here.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

void enter(QWidget* w)
{
    // sendEvent delivers before it returns, so an event on the stack is enough and the hover state
    // can be read right after.
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(w, &e);
}

void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

// In the widget's own coordinates, so the negative values lie outside a control of whatever size.
const QPoint kOutside(-5, -5);

class TappableTest : public ::testing::Test
{
protected:
    TappableTest()
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        // The switch is static and outlives the fixture, hence the destructor turns it on again
        // for the tests that follow.
        QVMotion::setAnimationsEnabled(false);
        backdrop.resize(400, 300);
    }
    ~TappableTest() override { QVMotion::setAnimationsEnabled(true); }

    // Every tappable control in the kit, with the same counter behind each.
    std::vector<QWidget*> everyControl()
    {
        const auto count = [this] { ++taps; };
        // The order is part of the contract: the pass-through test matches its table of expected
        // counts to these controls by index. The backdrop owns them as their Qt parent and deletes
        // them with itself.
        return {new WelcomeSecondaryButton(QStringLiteral("Sign in"), count, &backdrop),
                new QVPrimaryActionButton(QStringLiteral("Add"), count,
                                          QVPrimaryActionButton::emptyStateLook(), &backdrop),
                new QVCard(nullptr, QVCardVariant::outlined, std::nullopt, count, false, &backdrop),
                new QVSidebarItem(QStringLiteral("Transfers"), QVIconId::swapVert, count, false, false,
                                  nullptr, std::nullopt, &backdrop)};
    }

    Backdrop backdrop;
    int taps = 0;
};

} // namespace

TEST_F(TappableTest, OnlyALeftReleaseInsideTaps)
{
    for (QWidget* w : everyControl()) {
        // QTest clicks the widget's centre when no position is given, so the control needs a real
        // size for that point to be inside it.
        w->resize(120, 48);
        taps = 0;
        QTest::mouseClick(w, Qt::LeftButton);
        EXPECT_EQ(taps, 1) << w->metaObject()->className();
        QTest::mouseClick(w, Qt::RightButton);
        // A press inside followed by a release outside must not count, just like the right click
        // before it, so the counter stays at 1.
        QTest::mousePress(w, Qt::LeftButton);
        QTest::mouseRelease(w, Qt::LeftButton, {}, kOutside);
        EXPECT_EQ(taps, 1) << w->metaObject()->className();
        EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor) << w->metaObject()->className();
    }
}

TEST_F(TappableTest, HoverFollowsThePointerWhereTheControlReacts)
{
    WelcomeSecondaryButton secondary(QStringLiteral("Sign in"), [] {});
    QVPrimaryActionButton primary(
        QStringLiteral("Add"), [] {}, QVPrimaryActionButton::emptyStateLook());
    QVCard tappableCard(nullptr, QVCardVariant::outlined, std::nullopt, [] {});
    QVCard interactiveCard(nullptr, QVCardVariant::interactive);
    // The element type is spelled out because the addresses have different pointer types, from
    // which a braced list cannot deduce one.
    for (QWidget* w : std::initializer_list<QWidget*>{&secondary, &primary, &tappableCard, &interactiveCard})
        enter(w);
    EXPECT_TRUE(secondary.isHovered());
    EXPECT_TRUE(primary.isHovered());
    EXPECT_TRUE(tappableCard.isHovered());
    EXPECT_TRUE(interactiveCard.isHovered());
    EXPECT_EQ(interactiveCard.cursor().shape(), Qt::PointingHandCursor);
    leave(&secondary);
    leave(&primary);
    leave(&tappableCard);
    EXPECT_FALSE(secondary.isHovered());
    EXPECT_FALSE(primary.isHovered());
    EXPECT_FALSE(tappableCard.isHovered());

    // A plain card without an action ignores the pointer until it gets one.
    QVCard plain(nullptr, QVCardVariant::outlined);
    EXPECT_EQ(plain.cursor().shape(), Qt::ArrowCursor);
    enter(&plain);
    EXPECT_FALSE(plain.isHovered());
    // The pointer leaves and enters again around the change of action, so the hover seen below
    // comes from the new enter event.
    leave(&plain);
    plain.setOnTap([] {});
    EXPECT_EQ(plain.cursor().shape(), Qt::PointingHandCursor);
    enter(&plain);
    EXPECT_TRUE(plain.isHovered());
    // An empty action turns the card back into a plain one, and its cursor follows at once.
    plain.setOnTap({});
    EXPECT_EQ(plain.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(TappableTest, ButtonsKeepEveryClickCardsAndRowsPassOtherButtonsOn)
{
    const std::vector<QWidget*> controls = everyControl();
    struct Expected
    {
        // The first two count what reaches the backdrop from a right click, the third the releases
        // from a left press let go outside. For the row {1, 0, 0}, only the right press arrives.
        int rightPresses, rightReleases, missedReleases;
    };
    // Welcome button and call-to-action button keep everything; a card
    // passes other buttons and releases that make no tap on; a sidebar row
    // passes other buttons' presses on but keeps its releases.
    const Expected expected[] = {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 0, 0}};
    // The table is indexed with the controls' index, so a control added to everyControl() needs
    // its own entry here.
    for (size_t i = 0; i < controls.size(); ++i) {
        QWidget* w = controls[i];
        w->resize(120, 48);
        // All controls share one backdrop, so its counts start from zero before each gesture.
        backdrop.presses = backdrop.releases = 0;
        QTest::mouseClick(w, Qt::RightButton);
        EXPECT_EQ(backdrop.presses, expected[i].rightPresses) << w->metaObject()->className();
        EXPECT_EQ(backdrop.releases, expected[i].rightReleases) << w->metaObject()->className();
        backdrop.presses = backdrop.releases = 0;
        QTest::mousePress(w, Qt::LeftButton);
        QTest::mouseRelease(w, Qt::LeftButton, {}, kOutside);
        // The left press stays with the control in all four cases; only the card lets the missed
        // release through.
        EXPECT_EQ(backdrop.presses, 0) << w->metaObject()->className();
        EXPECT_EQ(backdrop.releases, expected[i].missedReleases) << w->metaObject()->className();
    }

    // A card that does not react lets even the left button through.
    auto* plain = new QVCard(nullptr, QVCardVariant::outlined, std::nullopt, {}, false, &backdrop);
    plain->resize(120, 48);
    backdrop.presses = backdrop.releases = 0;
    QTest::mouseClick(plain, Qt::LeftButton);
    EXPECT_EQ(backdrop.presses, 1);
    EXPECT_EQ(backdrop.releases, 1);
}

TEST_F(TappableTest, ASidebarRowTapsOnlyForAPressThatBeganOnIt)
{
    QVSidebarItem item(
        QStringLiteral("Transfers"), QVIconId::swapVert, [this] { ++taps; }, false, false);
    item.resize(240, 40);
    // A release with no press before it, as when a drag begun elsewhere ends on the row.
    QTest::mouseRelease(&item, Qt::LeftButton);
    EXPECT_EQ(taps, 0);
    QTest::mousePress(&item, Qt::LeftButton);
    // Leaving the row cancels the press, so the release that follows is no tap even though it
    // lands inside.
    leave(&item);
    QTest::mouseRelease(&item, Qt::LeftButton);
    EXPECT_EQ(taps, 0);
    QTest::mouseClick(&item, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    // Adding 10 tells the actions apart: 1 + 10 = 11 shows that the new one ran alone, while both
    // together would give 12.
    item.setOnTap([this] { taps += 10; });
    QTest::mouseClick(&item, Qt::LeftButton);
    EXPECT_EQ(taps, 11);

    // The welcome button has no such rule: a press, the pointer leaving and
    // coming back, then a release inside is a tap.
    WelcomeSecondaryButton button(QStringLiteral("Sign in"), [this] { ++taps; });
    button.resize(120, 48);
    QTest::mousePress(&button, Qt::LeftButton);
    leave(&button);
    QTest::mouseRelease(&button, Qt::LeftButton);
    // The counter carries on from the row's 11, so one more tap makes 12.
    EXPECT_EQ(taps, 12);
}

TEST_F(TappableTest, AContextMenuRowChoosesWithTheLeftButtonOnly)
{
    int edits = 0;
    QVSidebarServerItem::Params params;
    params.name = QStringLiteral("Server");
    params.protocol = QStringLiteral("sftp");
    params.onEdit = [&] { ++edits; };
    params.onDelete = [] {};
    QVSidebarServerItem server(params);
    // The menu deletes itself once closed.
    QPointer<QMenu> menu = server.createContextMenu();
    // popup() returns at once, unlike exec(), so the test can go on to click the rows.
    menu->popup(QPoint(0, 0));
    QList<QWidget*> rows;
    // The cast is unchecked and relies on the menu being built from widget actions alone.
    for (QAction* action : menu->actions())
        rows << static_cast<QWidgetAction*>(action)->defaultWidget();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(rows[0], Qt::RightButton);
    QTest::mousePress(rows[0], Qt::LeftButton);
    QTest::mouseRelease(rows[0], Qt::LeftButton, {}, kOutside);
    // Runs whatever the rejected clicks might have queued, so that a late choice would show up in
    // the checks below.
    QCoreApplication::processEvents();
    // Fatal on purpose, since the next click needs a row that still belongs to an open menu.
    ASSERT_TRUE(menu && menu->isVisible());
    EXPECT_EQ(edits, 0);
    QTest::mouseClick(rows[0], Qt::LeftButton);
    // Once closed, the menu may be hidden or already deleted, in which case the QPointer is null;
    // both count as closed.
    EXPECT_TRUE(!menu || !menu->isVisible());
    // The count is read after the event loop has run, which leaves room for the edit to be called
    // after the menu closes.
    QCoreApplication::processEvents();
    EXPECT_EQ(edits, 1);
}

// A server entry held for the platform's press-and-hold time (not a time of
// its own) opens its menu where it was pressed; the release that ends the
// hold is no tap.
TEST_F(TappableTest, AHeldServerEntryOpensItsMenuAfterThePlatformsHoldTime)
{
    QStyleHints* hints = QGuiApplication::styleHints();
    // The capture reads the old interval before the next line changes it. The style hints belong
    // to the whole application, so the guard puts the value back even when an assertion ends the
    // test early.
    const auto restore = qScopeGuard(
        [hints, hold = hints->mousePressAndHoldInterval()] { hints->setMousePressAndHoldInterval(hold); });
    hints->setMousePressAndHoldInterval(900);
    int taps = 0;
    QVSidebarServerItem::Params params;
    params.name = QStringLiteral("Server");
    params.protocol = QStringLiteral("sftp");
    params.onTap = [&] { ++taps; };
    params.onEdit = [] {};
    params.onDelete = [] {};
    QVSidebarServerItem server(params);
    ManualClock clock;
    // The hold now runs on the manual clock, so it passes only through advance() and the test
    // never waits.
    server.longPress()->setTimerSource(&clock);
    QWidget* item = server.item();
    const QPoint at(30, 20);

    QTest::mousePress(item, Qt::LeftButton, {}, at);
    // 600 ms is short of the 900 set above; the next 300 bring the total to exactly 900, when the
    // menu is due.
    clock.advance(std::chrono::milliseconds(600));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "held shorter than the platform's time";
    clock.advance(std::chrono::milliseconds(300));
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu) << "held for the platform's time, the entry opens its menu";
    EXPECT_EQ(menu->pos(), item->mapToGlobal(at));
    QTest::mouseRelease(item, Qt::LeftButton, {}, at);
    EXPECT_EQ(taps, 0) << "the release that ends the hold is no tap";
    menu->close();
    QCoreApplication::processEvents();

    // A second, short press shows that the finished hold does not swallow later taps.
    QTest::mouseClick(item, Qt::LeftButton, {}, at);
    EXPECT_EQ(taps, 1) << "a short press is a tap";
}
