/*
 * Runs spawned tasks on a fixed pool of threads that share one mutex-guarded queue. spawn()
 * appends a task and wakes one worker. The destructor sets stopping_, wakes all workers and joins
 * them.
 */
#include "nuvel/runtime/task_runtime.h"

#include <pthread.h>

#include <algorithm>

namespace nuvel {

TaskRuntime::TaskRuntime(std::size_t workers) {
  // A request for zero workers still gets one thread, so spawned tasks always run.
  workers = std::max<std::size_t>(workers, 1);
  for (std::size_t i = 0; i < workers; ++i) {
    workers_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "nuvel-worker");
      work();
    });
  }
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
}

TaskRuntime& TaskRuntime::global() {
  // Deliberately leaked: see the header.
  static TaskRuntime* runtime = new TaskRuntime(std::max(2u, std::thread::hardware_concurrency()));
  return *runtime;
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void TaskRuntime::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Once stopping, workers keep taking tasks until the queue is empty, so queued work still
      // finishes.
      if (queue_.empty()) return;  // stopping, and nothing left
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // The task runs outside the lock, so other workers can take tasks meanwhile.
    task();
  }
}

}  // namespace nuvel
