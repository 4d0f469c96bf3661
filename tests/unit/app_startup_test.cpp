// Start-up: builder defaults, the context thread, plugin registration and
// initialization, managed state, setup, and the fatal start-up paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

#include "nuvel/app/app.h"
#include "nuvel/app/env.h"
#include "nuvel/app/invoke_key.h"
#include "nuvel/ipc/channel_data_queue.h"
#include "subprocess.h"
#include "test_app.h"

namespace nuvel {
namespace {

using ::testing::ElementsAre;
using testing::TestApp;

// A plugin that counts what happens to it.
class CountingPlugin final : public Plugin {
 public:
  // The tag tells apart two plugins that share a name, so a test can see which one remains.
  CountingPlugin(std::string name, int tag = 0) : name_(std::move(name)), tag_(tag) {}
  std::string name() const override { return name_; }
  // Counts calls and ignores the configuration; it always succeeds.
  Status initialize(const AppHandle&, const nlohmann::ordered_json&) override {
    ++initialized;
    return {};
  }
  int tag() const { return tag_; }
  int initialized = 0;

 private:
  std::string name_;
  int tag_;
};

// Reads the plugin names in store order through the store's lock().
std::vector<std::string> store_names(App& app) {
  std::vector<std::string> names;
  for (auto& p : *app.manager().plugins.lock()) names.push_back(p->name());
  return names;
}

// Z85 turns every 4 bytes into 5 characters, so these 8 bytes give 10 characters, and a
// 20-character key corresponds to 16 bytes.
TEST(InvokeKey, Z85EncodesKnownVectorAndMakesTwentyCharacterKeys) {
  const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");

  auto a = generate_invoke_key();
  auto b = generate_invoke_key();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 20u);
  EXPECT_NE(*a, *b);
  Builder builder = Builder::make_default(nullptr);
  EXPECT_EQ(builder.invoke_key().size(), 20u);
}

// The closure runs on a separate thread; it records that thread's pthread stack size, 8 × 1024 ×
// 1024 = 8388608 bytes, and its id.
TEST(ContextThread, RunsOnANamedThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::thread::id construction_thread;
  Context context = build_context([&]() -> Result<Context> {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    construction_thread = std::this_thread::get_id();
    return generate_context(testing::kRemoteUrl);
  });
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_NE(construction_thread, std::this_thread::get_id());
  EXPECT_EQ(last_context_thread_name(), "generated nuvel context creation");
  EXPECT_EQ(context.config.product_name, "Virlo");
  ASSERT_TRUE(context.default_window_icon.has_value());
  // 4096 RGBA bytes at 4 bytes per pixel is 1024 pixels.
  EXPECT_EQ(context.default_window_icon->rgba().size(), 4096u);
}

// Registering a name that is already present removes the old plugin and appends the new one.
TEST(PluginRegistration, ReRegisteringMovesThePluginToTheEnd) {
  TestApp t;
  ASSERT_TRUE(t.build_status().ok());
  const AppHandle& app = t.handle();
  ASSERT_TRUE(app.plugin(std::make_shared<CountingPlugin>("a", 1)).ok());
  ASSERT_TRUE(app.plugin(std::make_shared<CountingPlugin>("b")).ok());
  auto replacement = std::make_shared<CountingPlugin>("a", 2);
  ASSERT_TRUE(app.plugin(replacement).ok());

  auto names = store_names(t.app());
  // The build may have added plugins of its own, so only the last two entries are compared.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "a"), 1);
  EXPECT_THAT(std::vector(names.end() - 2, names.end()), ElementsAre("b", "a"));
  EXPECT_EQ(t.app().manager().plugins.lock()->back().get(), replacement.get());
}

// A setup error is wrapped with the plugin name, and the store keeps the list it had before the
// call.
TEST(PluginRegistration, AFailedInitializationLeavesTheStoreUnchanged) {
  TestApp t;
  auto before = store_names(t.app());
  auto failing = NuvelPlugin::Builder("failing")
                     .setup([](const AppHandle&, const PluginApi&) -> Status { return err(Error::wrapped("nope")); })
                     .build();
  Status status = t.handle().plugin(std::move(failing));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "failed to initialize plugin `failing`: nope");
  EXPECT_EQ(store_names(t.app()), before);
}

// The value is written under plugins.probe only when present is true.
struct ConfigCase {
  const char* name;
  nlohmann::ordered_json value;
  bool present;
  const char* error;  // nullptr: initialization succeeds
};

class PluginConfiguration : public ::testing::TestWithParam<ConfigCase> {};

// The probe expects an empty (unit) configuration, so any value other than null fails with the
// deserialization message given in the case.
TEST_P(PluginConfiguration, OnlyAMissingOrNullEntryIsAccepted) {
  const ConfigCase& c = GetParam();
  Context context = testing::test_context();
  // With present set, nullptr becomes a JSON null entry, which is distinct from leaving the key
  // out.
  if (c.present) context.config.plugins["probe"] = c.value;
  TestApp t(
      [](Builder& b) {
        b.module([] {
          return std::shared_ptr<Plugin>(
              NuvelPlugin::Builder("probe").setup([](const AppHandle&, const PluginApi&) { return Status{}; }).build());
        });
      },
      std::move(context));
  if (!c.error) {
    EXPECT_TRUE(t.build_status().ok());
  } else {
    ASSERT_FALSE(t.build_status().ok());
    EXPECT_EQ(t.build_status().error().kind(), ErrorKind::PluginInitialization);
    EXPECT_EQ(t.build_status().error().message(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginConfiguration,
    ::testing::Values(
        ConfigCase{"missing", nullptr, false, nullptr}, ConfigCase{"null", nullptr, true, nullptr},
        ConfigCase{"empty_object", nlohmann::ordered_json::object(), true,
                   "failed to initialize plugin `probe`: Error deserializing 'plugins.probe' within your Nuvel "
                   "configuration: invalid type: map, expected unit"},
        ConfigCase{"number", 3, true,
                   "failed to initialize plugin `probe`: Error deserializing 'plugins.probe' within your Nuvel "
                   "configuration: invalid type: integer `3`, expected unit"},
        ConfigCase{"string", "x", true,
                   "failed to initialize plugin `probe`: Error deserializing 'plugins.probe' within your Nuvel "
                   "configuration: invalid type: string \"x\", expected unit"}),
    [](const auto& info) { return std::string(info.param.name); });

// The module's setup closure must run exactly once, while the counting plugin's initialize is
// called twice during the build.
TEST(PluginInitialization, ModulesAreInitializedTwiceButSetUpOnce) {
  int setups = 0;
  auto counting = std::make_shared<CountingPlugin>("counting");
  TestApp t([&](Builder& b) {
    b.module([&] {
      return std::shared_ptr<Plugin>(NuvelPlugin::Builder("module")
                                         .setup([&](const AppHandle&, const PluginApi& api) {
                                           EXPECT_EQ(api.name, "module");
                                           ++setups;
                                           return Status{};
                                         })
                                         .build());
    });
    b.module([&] { return counting; });
  });
  ASSERT_TRUE(t.build_status().ok());
  EXPECT_EQ(setups, 1);
  EXPECT_EQ(counting->initialized, 2);
  // The first plugin in the store is the module plugin, and it must have been given its app
  // handle.
  auto* module = dynamic_cast<NuvelPlugin*>(t.app().manager().plugins.lock()->front().get());
  ASSERT_NE(module, nullptr);
  EXPECT_NE(module->app(), nullptr);
}

// Managed state holds one value per type: a second manage() returns false and leaves the first
// value in place, as the pointer comparison shows.
TEST(ManagedState, ASecondValueOfATypeIsRefused) {
  TestApp t;
  const AppHandle& app = t.handle();
  // The build manages these three.
  EXPECT_NE(app.try_state<Env>(), nullptr);
  EXPECT_NE(app.try_state<Scopes>(), nullptr);
  EXPECT_NE(app.try_state<ChannelDataIpcQueue>(), nullptr);

  auto first = app.try_state<Env>();
  EXPECT_FALSE(app.manage(Env{{"other"}}));
  EXPECT_EQ(app.try_state<Env>(), first);
  EXPECT_TRUE(app.manage(42));
  EXPECT_FALSE(app.manage(7));
  EXPECT_EQ(*app.try_state<int>(), 42);
}

// The hook already sees the main window, so configured windows are created before it runs. Ready
// is the first significant event.
TEST(Setup, CreatesConfiguredWindowsAndRunsTheHookOnce) {
  int hooks = 0;
  TestApp t([&](Builder& b) {
    b.setup([&](App& app) {
      ++hooks;
      EXPECT_TRUE(app.manager().get_window("main").has_value());
      return Status{};
    });
  });
  t.start();
  EXPECT_TRUE(t.app().ran_setup());
  EXPECT_EQ(hooks, 1);
  ASSERT_NE(t.native_window("main"), nullptr);
  EXPECT_EQ(t.native_window("main")->title(), "Virlo");
  EXPECT_TRUE(t.app().manager().get_webview("main").has_value());
  EXPECT_EQ(t.significant_events().front(), "Ready");
}

// With create set to false, no native window or manager window exists, but the setup hook still
// runs once.
TEST(Setup, SkipsWindowsThatAreNotToBeCreated) {
  Context context = testing::test_context();
  context.config.app.windows.front().create = false;
  int hooks = 0;
  TestApp t(
      [&](Builder& b) {
        b.setup([&](App&) {
          ++hooks;
          return Status{};
        });
      },
      std::move(context));
  t.start();
  EXPECT_EQ(hooks, 1);
  EXPECT_TRUE(t.platform().windows().empty());
  EXPECT_FALSE(t.app().manager().get_window("main").has_value());
}

// The exit status and the exact standard error expected from the probe process.
struct ProbeCase {
  const char* mode;
  int status;
  const char* stderr_text;  // the whole standard error
};

class StartupProbe : public ::testing::TestWithParam<ProbeCase> {};

// Fatal start-up paths end the process, so each mode runs in a child program. Standard output must
// stay empty.
TEST_P(StartupProbe, EndsWithTheExpectedStatusAndMessage) {
  const ProbeCase& c = GetParam();
  testing::ProcessResult r = testing::run_program({testing::test_program("startup_probe"), c.mode});
  EXPECT_EQ(r.exit_status, c.status);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.stderr_text);
}

// Fatal paths exit with status 101 and a one-line message; closing the window exits with 0 and no
// output.
INSTANTIATE_TEST_SUITE_P(
    Modes, StartupProbe,
    ::testing::Values(
        ProbeCase{"context-fail", 101, "the generated Nuvel `Context` panicked during creation\n"},
        ProbeCase{"context-throw", 101, "the generated Nuvel `Context` panicked during creation\n"},
        ProbeCase{"build-fail", 101,
                  "error while running nuvel application: PluginInitialization(broken, Error deserializing "
                  "'plugins.broken' within your Nuvel configuration: invalid type: map, expected unit)\n"},
        ProbeCase{"setup-fail", 101, "Failed to setup app: error encountered during setup hook: no luck\n"},
        ProbeCase{"close-window", 0, ""}, ProbeCase{"poisoned-store", 101, "poisoned plugin store\n"}),
    [](const auto& info) {
      // Test parameter names allow only letters, digits and underscores, so "context-fail" becomes
      // "context_fail".
      std::string name = info.param.mode;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
}  // namespace nuvel
