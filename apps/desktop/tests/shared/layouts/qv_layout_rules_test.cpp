/*
 * Checks the rules that decide what the breadcrumb and the sidebar's server entries show: the
 * segments of a path, the visible parts of an entry, its menu actions and its protocol colour. The
 * functions under test take plain values and return plain values, so no widget is built here.
 */
#include "shared/layouts/qv_breadcrumb.h"
#include "shared/layouts/qv_sidebar_server_item.h"

#include <gtest/gtest.h>

using namespace quorvanth;

TEST(QVBreadcrumbTest, SegmentsDropEmptyPiecesAndLeadToTheirFolders)
{
    using S = QVBreadcrumbSegment;
    // Each segment holds its label, the path it leads to and whether it is the last one. In
    // "/var//log/" the pieces between the double slash and after the final one are dropped, so
    // "log" leads to "/var/log". An empty path gives the same single root segment as "/".
    const std::pair<const char*, QList<S>> cases[] = {
        {"/", {S{"/", "/", true}}},
        {"", {S{"/", "/", true}}},
        {"/var//log/", {S{"/", "/", false}, S{"var", "/var", false}, S{"log", "/var/log", true}}},
        {"/home/user/docs",
         {S{"/", "/", false}, S{"home", "/home", false}, S{"user", "/home/user", false},
          S{"docs", "/home/user/docs", true}}},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(qvBreadcrumbSegments(QString::fromLatin1(path), QStringLiteral("/")), expected) << path;
}

TEST(QVSidebarServerItemTest, WhatAnEntryShowsForItsState)
{
    // The first two rows differ only in the current path flag, which takes the selected look away
    // from the entry itself. With no folders there is neither toggle nor tree, and a collapsed
    // entry keeps nothing but its selection, even when it is a favourite.
    struct Case
    {
        QVServerItemState state;
        QVServerItemLayout layout;
    };
    // state: selected, connected, collapsed, favourite, folders, current path, expanded
    // layout: selected, trailing, toggle, star, tree
    const Case cases[] = {
        {{true, true, false, false, 3, false, true}, {true, true, true, false, true}},
        {{true, true, false, false, 3, true, true}, {false, true, true, false, true}},
        {{false, true, false, true, 3, false, false}, {false, true, true, true, false}},
        {{false, true, false, false, 0, false, true}, {false, true, false, false, false}},
        {{false, false, false, false, 3, false, true}, {false, true, false, false, false}},
        {{true, true, true, true, 3, false, true}, {true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        const QVServerItemLayout l = qvServerItemLayout(c.state);
        // c refers into the array, so the pointer difference is the row's index, counted from 0.
        const auto where = ::testing::Message() << "case " << (&c - cases);
        EXPECT_EQ(l.drawSelected, c.layout.drawSelected) << where;
        EXPECT_EQ(l.showTrailing, c.layout.showTrailing) << where;
        EXPECT_EQ(l.showToggle, c.layout.showToggle) << where;
        EXPECT_EQ(l.showStar, c.layout.showStar) << where;
        EXPECT_EQ(l.showFolderTree, c.layout.showFolderTree) << where;
    }
}

TEST(QVSidebarServerItemTest, ContextMenuOffersDisconnectFirstOnlyWhenConnected)
{
    using A = QVServerMenuAction;
    EXPECT_EQ(qvServerMenuActions(true), (QList<A>{A::disconnect, A::edit, A::remove}));
    EXPECT_EQ(qvServerMenuActions(false), (QList<A>{A::edit, A::remove}));
    EXPECT_EQ(qvSidebarProtocolColor(QStringLiteral("SFTP"), true).rgba(), 0xFF58A6FF);
    // A name in mixed case still finds its protocol's colour.
    EXPECT_EQ(qvSidebarProtocolColor(QStringLiteral("Ftps"), false).rgba(), 0xFF3FB950);
    EXPECT_EQ(qvSidebarProtocolColor(QStringLiteral("scp"), false).rgba(), 0xFF57606A);
}
