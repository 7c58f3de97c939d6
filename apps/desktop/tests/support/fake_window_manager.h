/*
 * Stands in for the window manager in tests: commands append their name to one list, in call
 * order, while state questions are answered from public fields and leave no entry. The coroutines
 * finish without ever suspending.
 */
#pragma once

#include "core/platform/window_manager.h"

#include <QStringList>

namespace quorvanth::testing {

// Records what was asked of the window and answers the state questions
// from fields the test sets.
class FakeWindowManager : public WindowManager
{
public:
    QCoro::Task<void> waitUntilReady() override
    {
        calls << "waitUntilReady";
        co_return;
    }
    QCoro::Task<void> applyOptions(const Options& o) override
    {
        calls << "applyOptions";
        options = o;
        co_return;
    }
    // Changes the bounds without emitting moved(), unlike userMoves(), which emits it but records
    // no call, so a test can tell the two apart.
    void setBounds(const QRectF& b) override
    {
        calls << "setBounds";
        current = b;
    }
    void show() override { calls << "show"; }
    void focus() override { calls << "focus"; }
    bool isMaximized() const override { return maximized; }
    bool isFullScreen() const override { return fullScreen; }
    bool isMinimized() const override { return minimized; }
    QRectF bounds() const override { return current; }
    void startDragging() override { calls << "startDragging"; }

    void userMoves(const QRectF& b)
    {
        current = b;
        Q_EMIT moved();
    }

    QStringList calls;
    Options options;
    QRectF current;
    bool maximized = false;
    bool fullScreen = false;
    bool minimized = false;
};

} // namespace quorvanth::testing
