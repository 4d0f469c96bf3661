// The native runtime on the headless backend: run-event order, the
// close-request flow, exit when the last window goes, and posting into the
// loop from the main thread and from workers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "nuvel/app/app.h"
#include "nuvel/runtime/task_runtime.h"
#include "nuvel/window/window_builder.h"
#include "test_app.h"

namespace nuvel {
namespace {

using ::testing::ElementsAre;
using testing::TestApp;

// A second window with its web view, as the window-creation command makes.
Window open_window(TestApp& t, const std::string& label) {
  // Builds a WindowConfig with only the label set and makes a window builder on the test app's
  // handle and a web view builder from the same config. It then creates both together and returns
  // the window half of the pair.
  WindowConfig config;
  config.label = label;
  auto builder = WindowBuilder::from_config(t.handle(), config);
  auto webview = WebviewBuilder::from_config(config);
  auto created = builder->with_webview(std::move(*webview));
  EXPECT_TRUE(created.ok()) << created.error().message();
  return created->first;
}

// Closing the sole window runs the whole shutdown in one order: CloseRequested, Destroyed, then
// ExitRequested and Exit, ending the loop with exit code 0. Afterwards the manager holds neither
// the window nor its web view.
TEST(WindowLifecycle, ClosingTheOnlyWindowEndsTheLoopInOrder) {
  TestApp t;
  t.start();
  t.native_window("main")->request_close();
  EXPECT_TRUE(t.run_until([&] { return t.platform().ended(); }));
  EXPECT_EQ(t.exit_code(), 0);
  EXPECT_THAT(t.significant_events(),
              ElementsAre("Ready", "WindowEvent(main, CloseRequested)", "WindowEvent(main, Destroyed)",
                          "ExitRequested", "Exit"));
  EXPECT_FALSE(t.app().manager().get_window("main").has_value());
  EXPECT_FALSE(t.app().manager().get_webview("main").has_value());
}

// A listener that calls prevent() on CloseRequested keeps the native window alive, so no Destroyed
// or exit events follow and the loop keeps running.
TEST(WindowLifecycle, AVetoedCloseRequestKeepsTheWindow) {
  TestApp t;
  t.start();
  Window main = *t.app().manager().get_window("main");
  t.app().runtime().add_window_event_listener(main.id(), [](const WindowEvent& event) {
    if (auto* close = std::get_if<window_event::CloseRequested>(&event)) close->api.prevent();
  });
  t.native_window("main")->request_close();
  t.run_pending();
  EXPECT_FALSE(t.platform().ended());
  EXPECT_FALSE(t.native_window("main")->destroyed());
  EXPECT_THAT(t.significant_events(), ElementsAre("Ready", "WindowEvent(main, CloseRequested)"));
}

// The plugin lets the close go ahead but prevents ExitRequested, so that stays the last event and
// the loop does not end.
TEST(WindowLifecycle, APreventedExitKeepsTheLoopRunning) {
  TestApp t([](Builder& b) {
    b.plugin(NuvelPlugin::Builder("keeper")
                 .on_event([](const AppHandle&, const RunEvent& event) {
                   if (auto* exit = std::get_if<run_event::ExitRequested>(&event)) exit->api.prevent();
                 })
                 .build());
  });
  t.start();
  t.native_window("main")->request_close();
  t.run_pending();
  EXPECT_FALSE(t.platform().ended());
  EXPECT_EQ(t.significant_events().back(), "ExitRequested");
}

// With main still open, destroying second yields only its Destroyed event and removes it from the
// manager; no exit is requested.
TEST(WindowLifecycle, DestroyingOneOfTwoWindowsDoesNotRequestExit) {
  TestApp t;
  t.start();
  Window second = open_window(t, "second");
  ASSERT_TRUE(second.destroy().ok());
  t.run_pending();
  EXPECT_FALSE(t.platform().ended());
  auto events = t.significant_events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "ExitRequested"), 0);
  EXPECT_EQ(events.back(), "WindowEvent(second, Destroyed)");
  EXPECT_FALSE(t.app().manager().get_window("second").has_value());
  EXPECT_TRUE(t.app().manager().get_window("main").has_value());
}

// 999 matches no window the app knows, so both injected events are dropped without reaching the
// run events.
TEST(WindowLifecycle, EventsOfUnknownWindowsAreIgnored) {
  TestApp t;
  t.start();
  t.platform().inject_window_event(999, platform::window_event::Focused{true});
  t.platform().inject_window_event(999, platform::window_event::Destroyed{});
  t.run_pending();
  EXPECT_THAT(t.significant_events(), ElementsAre("Ready"));
}

// Each native report maps to a run event in injection order, the two NewEvents reports produce a
// single Resumed between them, and the main window is visible afterwards.
TEST(RunEvents, NativeReportsBecomeRunEvents) {
  TestApp t;
  t.start();
  auto* window = t.native_window("main");
  t.platform().inject_window_event(window->id(), platform::window_event::Focused{true});
  t.platform().inject(platform::loop_event::Reopen{true});
  t.platform().inject(platform::loop_event::Opened{{"https://a.example/"}});
  t.platform().inject(platform::loop_event::NewEvents{platform::StartCause::Poll});
  t.platform().inject(platform::loop_event::NewEvents{platform::StartCause::WaitCancelled});
  t.run_pending();
  EXPECT_THAT(t.significant_events(),
              ElementsAre("Ready", "WindowEvent(main, Focused)", "Reopen", "Opened", "Resumed"));
  EXPECT_TRUE(t.native_window("main")->is_visible());
}

// On the main thread a posted task and run_on_main both run at once, so the effect and the
// returned 7 are there as soon as each call returns.
TEST(Posting, FromTheMainThreadRunsBeforeThePostReturns) {
  TestApp t;
  t.start();
  bool ran = false;
  ASSERT_TRUE(t.handle().runtime().send_user_message(message::Task{[&] { ran = true; }}).ok());
  EXPECT_TRUE(ran);
  auto value = t.handle().runtime().run_on_main([] { return 7; });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 7);
}

// Tasks posted from another thread are queued, and none runs before the loop is pumped. Then all
// 50 run on the test's own thread in the order posted. An ASSERT inside the poster lambda only
// leaves that lambda.
TEST(Posting, FromAnotherThreadRunsLaterOnTheMainThreadInOrder) {
  TestApp t;
  t.start();
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) {
      Status s = t.handle().runtime().send_user_message(message::Task{[&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }});
      ASSERT_TRUE(s.ok());
    }
  });
  poster.join();
  EXPECT_TRUE(order.empty());  // nothing runs until the loop turns
  ASSERT_TRUE(t.run_until([&] { return order.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// The worker's inner_size call waits for the main thread's answer, which comes only while
// run_until pumps the loop. size starts as an error so that an unassigned result cannot pass. 800
// by 600 is the test app's main window size.
TEST(Posting, AWorkerWaitsForTheMainThreadsAnswer) {
  TestApp t;
  t.start();
  std::atomic<bool> done = false;
  Result<platform::PhysicalSize> size = err(Error::window_not_found());
  TaskRuntime::global().spawn([&] {
    size = t.app().manager().get_window("main")->inner_size();
    done = true;
  });
  ASSERT_TRUE(t.run_until([&] { return done.load(); }));
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(size->width, 800u);
  EXPECT_EQ(size->height, 600u);
}

// A User message posted from another thread reaches the plugin's on_event with its menu event id
// and is logged as User(quit).
TEST(Posting, UserMessagesReachTheCallbackAndPlugins) {
  std::vector<std::string> seen;
  TestApp t([&](Builder& b) {
    b.plugin(NuvelPlugin::Builder("watcher")
                 .on_event([&](const AppHandle&, const RunEvent& event) {
                   if (auto* user = std::get_if<run_event::User>(&event)) seen.push_back(user->message.menu_event.id);
                 })
                 .build());
  });
  t.start();
  std::thread([&] {
    ASSERT_TRUE(t.handle().runtime().send_user_message(message::User{{MenuEvent{"quit"}}}).ok());
  }).join();
  ASSERT_TRUE(t.run_until([&] { return !seen.empty(); }));
  EXPECT_THAT(seen, ElementsAre("quit"));
  EXPECT_EQ(t.significant_events().back(), "User(quit)");
}

// Activating a native menu item arrives as a User run event carrying the item id.
TEST(Posting, MenuActivationsBecomeUserEvents) {
  TestApp t;
  t.start();
  t.platform().activate_menu_item("about");
  t.run_pending();
  EXPECT_EQ(t.significant_events().back(), "User(about)");
}

// Once the loop has ended, posting from another thread fails with the runtime error, and
// run_on_main returns an error instead of blocking its caller.
TEST(Posting, AfterTheLoopEndedTheSenderIsTold) {
  TestApp t;
  t.start();
  t.native_window("main")->request_close();
  ASSERT_TRUE(t.run_until([&] { return t.platform().ended(); }));
  t.app().iterate(false);
  Status status;
  std::thread([&] { status = t.handle().runtime().send_user_message(message::Task{[] {}}); }).join();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "runtime error: failed to send message to the webview");
  // A worker waiting for an answer is released rather than left hanging.
  Result<std::monostate> waited = std::monostate{};
  std::thread([&] { waited = t.handle().runtime().run_on_main([] {}); }).join();
  EXPECT_FALSE(waited.ok());
}

// Two worker threads run all 100 tasks, so the atomic sum reaches 1+2+...+100 = 5050. A task that
// throws hands its continuation a Result whose error kind is JoinError. The loop spins until both
// are seen.
TEST(TaskRuntime, RunsEveryTaskAndReportsFailures) {
  TaskRuntime pool(2);
  std::atomic<int> sum = 0;
  for (int i = 1; i <= 100; ++i) pool.spawn([&, i] { sum += i; });
  std::atomic<bool> failed = false;
  pool.spawn_then([]() -> int { throw std::runtime_error("bad"); },
                  [&](Result<int> r) { failed = !r.ok() && r.error().kind() == ErrorKind::JoinError; });
  while (sum.load() != 5050 || !failed.load()) std::this_thread::yield();
  SUCCEED();
}

}  // namespace
}  // namespace nuvel
