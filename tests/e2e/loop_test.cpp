// The GTK event loop: start-up order, wake-ups from any thread, and the end
// of the loop.
#include <gtest/gtest.h>

#include <thread>

#include "support/platform_test.h"

namespace nuvel::e2e {
namespace {

namespace le = platform::loop_event;

using GtkLoopTest = PlatformTest;

// Runs the loop until its first MainEventsCleared, then checks that the very first recorded event
// is NewEvents with cause Init and that only one NewEvents batch had begun by the time the wait
// stopped.
TEST_F(GtkLoopTest, InitComesFirstAndEachBatchEndsWithMainEventsCleared) {
  ASSERT_TRUE(iterate_until([&] { return count<le::MainEventsCleared>() > 0; }));
  ASSERT_FALSE(events_.empty());
  const auto* first = std::get_if<le::NewEvents>(&events_.front());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->cause, platform::StartCause::Init);
  EXPECT_EQ(count<le::NewEvents>(), 1u);
}

// A wake from either thread is delivered later, on the main thread, as one
// Posted event per wake.
class GtkLoopWakeTest : public PlatformTest, public ::testing::WithParamInterface<bool> {};

// The parameter picks the calling thread: true wakes from a worker thread, false from the main
// thread.
TEST_P(GtkLoopWakeTest, WakeDeliversPostedOnTheMainThread) {
  const bool from_worker = GetParam();
  const auto main_thread = std::this_thread::get_id();
  std::thread::id delivered_on;
  on_event_ = [&](const platform::LoopEvent& event, platform::ControlFlow&) {
    if (std::holds_alternative<le::Posted>(event)) delivered_on = std::this_thread::get_id();
  };
  // Waits for the start-up batch to finish first, so any Posted events counted later can only come
  // from the wakes below.
  ASSERT_TRUE(iterate_until([&] { return count<le::MainEventsCleared>() > 0; }));

  auto proxy = platform_->proxy();
  bool woken = false;
  if (from_worker) {
    // The second wake is only tried if the first returns true, and the join makes sure both were
    // issued before the main loop is iterated again.
    std::thread worker([&] { woken = proxy->wake() && proxy->wake(); });
    worker.join();
  } else {
    woken = proxy->wake() && proxy->wake();
    // A Posted count still at zero right after wake returns shows delivery waits for a later loop
    // iteration instead of running synchronously.
    EXPECT_EQ(count<le::Posted>(), 0u) << "a wake must not run inside the call";
  }
  EXPECT_TRUE(woken);
  // Two wakes must give two Posted events, not one merged event.
  ASSERT_TRUE(iterate_until([&] { return count<le::Posted>() == 2; }));
  EXPECT_EQ(delivered_on, main_thread);
}

INSTANTIATE_TEST_SUITE_P(FromEitherThread, GtkLoopWakeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Worker" : "MainThread"; });

TEST_F(GtkLoopTest, ExitDeliversLoopDestroyedLastAndStopsWakes) {
  // The first Posted event asks the loop to exit with code 7, so the single wake below is enough
  // to drive the loop to its end.
  on_event_ = [](const platform::LoopEvent& event, platform::ControlFlow& flow) {
    if (std::holds_alternative<le::Posted>(event)) {
      flow.exit = true;
      flow.exit_code = 7;
    }
  };
  auto proxy = platform_->proxy();
  ASSERT_TRUE(proxy->wake());
  ASSERT_TRUE(iterate_until([&] { return count<le::LoopDestroyed>() > 0; }));
  // LoopDestroyed must be the last recorded event and appear only once.
  EXPECT_TRUE(std::holds_alternative<le::LoopDestroyed>(events_.back()));
  EXPECT_EQ(count<le::LoopDestroyed>(), 1u);
  // Once the loop has ended, iterate returns false, which is also what stops the iterate_until
  // helper.
  EXPECT_FALSE(platform_->iterate(false));
  EXPECT_EQ(platform_->exit_code(), 7);

  // Starts as true so the check below only passes if the worker's wake really returned false.
  bool woken = true;
  std::thread worker([&] { woken = proxy->wake(); });
  worker.join();
  EXPECT_FALSE(woken);
  EXPECT_FALSE(proxy->wake());
}

}  // namespace
}  // namespace nuvel::e2e
