// TaskRuntime: the asynchronous task runtime, a fixed pool of worker threads
// that run commands started as tasks and the application scheme handler.
//
// spawn() is safe from any thread; tasks run in submission order as workers
// free up, and may finish in any order. A task reaches windows and web views
// only by posting to the main thread (NativeRuntimeHandle::run_on_main).
// The process-wide pool from global() lives until the process ends, so tasks
// in flight at exit never see a destroyed pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "nuvel/error.h"
#include "nuvel/result.h"

namespace nuvel {

class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t workers);
  ~TaskRuntime();  // finishes queued tasks, then joins the workers
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  static TaskRuntime& global();

  void spawn(std::function<void()> task);

  // Runs `work` as a task and hands its value to `done` on the same worker.
  // A task that fails by an exception hands over a JoinError instead.
  template <class Work, class Done>
  void spawn_then(Work work, Done done) {
    spawn([work = std::move(work), done = std::move(done)]() mutable {
      using R = std::invoke_result_t<Work&>;
      std::optional<R> value;
      try {
        value.emplace(work());
      } catch (const std::exception& e) {
        done(Result<R>(err(Error::join(std::string("task failed: ") + e.what()))));
        return;
      } catch (...) {
        done(Result<R>(err(Error::join("task failed"))));
        return;
      }
      done(Result<R>(std::move(*value)));
    });
  }

  std::size_t worker_count() const { return workers_.size(); }

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::vector<std::thread> workers_;
};

}  // namespace nuvel
