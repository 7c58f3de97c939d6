#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime/worker_pool.hpp"

TEST(WorkerPool, ATaskStartsWhileOthersAreBlocked)
{
    pelarim::WorkerPool pool("test", 16, std::chrono::seconds(5));
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> blocked{0};
    for (int i = 0; i < 8; ++i) {
        pool.submit([&] {
            ++blocked;
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
        });
    }
    // With eight workers held, a ninth task still runs at once.
    std::promise<void> ran;
    pool.submit([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(pool.stop(std::chrono::seconds(10)));
    EXPECT_FALSE(pool.submit([] {}));
}

TEST(WorkerPool, StopDropsQueuedTasksBeyondTheCap)
{
    pelarim::WorkerPool pool("test", 1, std::chrono::seconds(5));
    std::promise<void> started;
    std::promise<void> finish;
    auto finished = finish.get_future().share();
    pool.submit([&] {
        started.set_value();
        finished.wait();
    });
    started.get_future().wait();
    auto dropped = std::make_shared<int>(0);
    pool.submit([dropped] { *dropped = 1; });
    std::weak_ptr<int> watch = dropped;
    dropped.reset();
    // The busy worker cannot end at once, but the queue is dropped now.
    EXPECT_FALSE(pool.stop(std::chrono::milliseconds(0)));
    EXPECT_TRUE(watch.expired());
    finish.set_value();
    EXPECT_TRUE(pool.stop(std::chrono::seconds(10)));
}

TEST(WorkerPool, TasksSubmittedTogetherNeverWaitForAnIdleWorkerToWake)
{
    // One idle worker and two tasks at once: the first blocks, the second must
    // still start. A worker that was only woken counts for one task, not two.
    for (int round = 0; round < 200; ++round) {
        pelarim::WorkerPool pool("test", 16, std::chrono::seconds(5));
        std::promise<void> warm;
        pool.submit([&] { warm.set_value(); });
        warm.get_future().wait();
        std::promise<void> finish;
        auto finished = finish.get_future().share();
        std::promise<void> ran;
        pool.submit([finished] { finished.wait(); });
        pool.submit([&] { ran.set_value(); });
        const bool started = ran.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        finish.set_value();
        ASSERT_TRUE(started) << "round " << round << ": the second task waited for the first";
        EXPECT_TRUE(pool.stop(std::chrono::seconds(10)));
    }
}
