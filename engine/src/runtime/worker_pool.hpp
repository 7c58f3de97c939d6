// An elastic pool of worker threads: a task starts at once on an idle worker
// or a new one (up to a cap), since every engine task blocks on the network
// and queueing it behind others would stall the app.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace pelarim {

class WorkerPool {
public:
  using Task = std::function<void()>;

  WorkerPool(std::string name, size_t maxThreads, std::chrono::milliseconds idleExit);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // False once the pool was stopped; the task is then not run.
  bool submit(Task task);

  // Refuses new tasks, drops queued ones and waits up to `grace` for running
  // tasks to end. Returns true when every worker ended.
  bool stop(std::chrono::milliseconds grace);

  size_t threadCount() const;

private:
  // Shared with the detached workers, so a worker that is still leaving never
  // touches a destroyed pool.
  struct State {
    std::string name;
    size_t maxThreads = 0;
    std::chrono::milliseconds idleExit{0};
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable allExited;
    std::deque<Task> queue;
    size_t threads = 0;
    size_t idle = 0;
    bool stopped = false;
  };
  static void workerLoop(const std::shared_ptr<State>& state);

  std::shared_ptr<State> m_state;
};

}  // namespace pelarim
