/*
 * Checks, with tables of input and expected value, how the asynchronous state of the Node.js
 * capabilities and of the process list is turned into what the dashboard shows; both tests call
 * plain functions and need no widgets.
 */
#include "features/nodejs/models/dashboard_state.h"

#include <gtest/gtest.h>

using namespace quorvanth;

TEST(DashboardState, BodyByCapabilities)
{
    using Caps = AsyncValue<NodeCapabilities>;
    using K = DashboardBody::Kind;
    NodeCapabilities found;
    found.detectionSuccessful = true;
    found.nodeVersion = QStringLiteral("v20.11.0");
    NodeCapabilities noNode;
    noNode.detectionSuccessful = true;
    // Loaded data can still mean an error: its message becomes the body's text, and a result
    // without a message gives an error with empty text.
    NodeCapabilities notConnected;
    notConnected.errorMessage = QStringLiteral("Server not connected");
    NodeCapabilities failedQuietly;

    const std::vector<std::pair<Caps, DashboardBody>> cases{
        {Caps::loading(), {K::loading, {}}},
        {Caps::error(QStringLiteral("boom")), {K::error, QStringLiteral("boom")}},
        {Caps::data(notConnected), {K::error, QStringLiteral("Server not connected")}},
        {Caps::data(failedQuietly), {K::error, {}}},
        {Caps::data(noNode), {K::notAvailable, {}}},
        {Caps::data(found), {K::content, {}}},
    };
    for (const auto& [state, body] : cases)
        EXPECT_EQ(dashboardBody(state), body) << int(body.kind);
}

TEST(DashboardState, ProcessSectionAndOnlineCount)
{
    using List = AsyncValue<QList<ProcessInfo>>;
    using K = ProcessSection::Kind;
    // The status stays at its default, which counts as online, so {online, stopped, online} gives
    // 2.
    ProcessInfo online;
    ProcessInfo stopped;
    stopped.status = ProcessStatus::stopped;
    ProcessInfo errored;
    errored.status = ProcessStatus::errored;

    // The count is absent until a list has loaded, which keeps "unknown" apart from a loaded list
    // with 0 online.
    const std::vector<std::pair<List, ProcessSection>> cases{
        {List::loading(), {K::loading, {}, std::nullopt}},
        {List::error(QStringLiteral("reset")), {K::failed, QStringLiteral("reset"), std::nullopt}},
        {List::data({}), {K::empty, {}, 0}},
        {List::data({stopped, errored}), {K::list, {}, 0}},
        {List::data({online, stopped, online}), {K::list, {}, 2}},
    };
    for (const auto& [state, section] : cases)
        EXPECT_EQ(processSection(state), section) << int(section.kind);
}
